/*
 * Sends page images with a question to the vision service and turns the JSON reply into a
 * VisionAnswer. A whole document is rendered here page by page first, while a single page arrives
 * already rendered. Both then go through answer_of, which raises a failed reply as a UserError and
 * fills in the cited pages; the callers add the pages they sent. A separate helper reads an
 * image's size from its PNG header.
 */
#include "ai/panel_vision.h"

#include <nlohmann/json.hpp>

#include "ai/ai_client.h"
#include "ai/model_registry.h"
#include "ai/panel_summary.h"
#include "core/log.h"
#include "core/user_error.h"
#include "storage/input_policy.h"

namespace kelvra::ai {

namespace {

// askVision never throws: {ok, data: {answer, citedPages}, message?}.
VisionAnswer answer_of(const nlohmann::json& result, std::string model) {
    // A reply without "ok" counts as failed, and one without a message gets the fixed text.
    if (!result.value("ok", false)) {
        std::string message = result.value("message", std::string());
        throw UserError(message.empty() ? "Vision analysis failed" : message);
    }
    VisionAnswer out;
    out.model = std::move(model);
    const auto& data = result["data"];
    // A successful reply whose data is not an object gives an empty answer, not an error.
    if (!data.is_object()) return out;
    if (auto it = data.find("answer"); it != data.end() && it->is_string()) out.answer = it->get<std::string>();
    if (auto it = data.find("citedPages"); it != data.end() && it->is_array())
        for (const auto& p : *it)
            if (p.is_number_integer()) out.citedPages.push_back(p.get<int>());
    return out;
}

}  // namespace

VisionAnswer ask_vision_document(AiClient& client, const VisionQuestion& q, int pageCount, const PageRenderer& render,
                                 const VisionPhase& on_phase) {
    on_phase("rendering");
    AskVisionRequest request;
    std::vector<int> pages;
    for (int page = 1; page <= std::min(pageCount, kVisionDocumentPages); ++page) {
        // A page that does not render is skipped and the others keep their own numbers: if page 2
        // of 3 fails, images and pages hold 1 and 3.
        if (auto image = render(page, kVisionDocumentScale)) {
            request.images.push_back({std::move(image->dataUrl), page});
            pages.push_back(page);
        }
    }
    if (request.images.empty()) throw UserError("Could not render any pages to images");
    on_phase("analyzing");
    request.file_hash = q.fileHash;
    request.question = q.question;
    request.model = ModelRegistry::get_recommended("vision");  // whatever text model is chosen
    request.temperature = q.temperature;
    request.max_output_tokens = kPanelMaxOutputTokens;
    auto out = answer_of(client.ask_vision(request), request.model);
    out.pages = std::move(pages);
    return out;
}

VisionAnswer analyze_page_image(AiClient& client, const std::string& fileHash, const PageImage& image,
                                const std::string& question, const std::string& model) {
    AskVisionRequest request;
    request.file_hash = fileHash;
    request.question = std::string(storage::trim_text(question));
    request.images = {{image.dataUrl, image.page}};
    request.model = model;
    request.temperature = kPageImageTemperature;
    request.max_output_tokens = kPanelMaxOutputTokens;
    auto out = answer_of(client.ask_vision(request), model);
    out.pages = {image.page};
    return out;
}

std::optional<std::pair<int, int>> png_size(const std::string& png) {
    static const char kSignature[] = "\x89PNG\r\n\x1a\n";
    // The 24 bytes cover the signature (8), the IHDR length (4) and name (4), the width at 16 and
    // the height at 20.
    if (png.size() < 24 || png.compare(0, 8, kSignature, 8) != 0 || png.compare(12, 4, "IHDR") != 0) return std::nullopt;
    auto be32 = [&](std::size_t at) {
        std::uint32_t v = 0;
        // The cast keeps bytes from 0x80 up from being sign-extended; 00 00 02 58 gives 600.
        for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(png[at + i]);
        return static_cast<int>(v);
    };
    return std::make_pair(be32(16), be32(20));
}

}  // namespace kelvra::ai
