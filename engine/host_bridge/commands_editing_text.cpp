// The edit hub's text tools: reading a boxed region with the vision model and replacing it
// (editor.readTextRegion, editor.replaceTextRegions), and inline edits of text runs in the
// content stream (editor.textItems, editor.editTextInline).
#include <algorithm>
#include <cmath>
#include <memory>
#include <nlohmann/json.hpp>

#include "ai/ai_client.h"
#include "ai/ai_services.h"
#include "core/user_error.h"
#include "editing/inline_text.h"
#include "editing/text_regions.h"
#include "host_bridge/command_args.h"
#include "host_bridge/command_sets.h"
#include "host_bridge/editor_results.h"
#include "host_bridge/engine.h"
#include "pdf/pdf_document.h"
#include "pdf/pdf_page.h"
#include "pdf/text_runs.h"
#include "storage/secret_store.h"

namespace kelvra::host_bridge {

using nlohmann::json;

namespace {

constexpr const char* kVisionModel = "qwen3-vl-235b-a22b";
constexpr double kVisionTemperature = 0.1;
constexpr int kVisionMaxTokens = 16000;
// The region is sent with its shorter side at least this many pixels.
constexpr double kReadShortSide = 512;

// The boxed region of the page as a PNG data address, drawn at `scale` or larger so that its
// shorter side has kReadShortSide pixels.
std::string region_png(const core::Bytes& pdf, int pageIndex, const pdf::PageRegion& region, double scale) {
    pdf::PdfDocument doc(std::make_shared<const core::Bytes>(pdf));
    if (pageIndex < 0 || pageIndex >= doc.page_count()) throw UserError("Invalid page index: " + std::to_string(pageIndex));
    const double shorter = std::min(region.width, region.height) * scale;
    const double drawn = scale * std::max(1.0, kReadShortSide / shorter);
    const core::Bytes png = doc.render_region(pageIndex, region, drawn, pdf::ImageFormat::Png);
    return "data:image/png;base64," + storage::base64_encode(std::string(png.begin(), png.end()));
}

json read_text_region(Engine& e, const json& a) {
    auto input = editor_input(e, a);
    const int pageIndex = page_index_arg(a);
    const json& r = object_arg(a, "region");
    const pdf::PageRegion region{number_arg(r, "x"), number_arg(r, "y"), number_arg(r, "width"), number_arg(r, "height")};
    if (!(region.width > 0 && region.height > 0)) invalid_argument("region");
    const double scale = number_arg(a, "scale", 1);
    if (!(scale > 0 && scale <= 4)) invalid_argument("scale");

    ai::AskVisionRequest request;
    request.file_hash = text_arg(a, "fileHash");
    request.question = editing::region_reading_prompt();
    request.images = {{region_png(*input, pageIndex, region, scale), pageIndex + 1}};
    request.model = kVisionModel;
    request.temperature = kVisionTemperature;
    request.max_output_tokens = kVisionMaxTokens;
    const json answer = e.ai().client().ask_vision(request);
    if (!answer.value("ok", false)) {
        const std::string message = answer.value("message", std::string());
        throw UserError(message.empty() ? "Failed to read text" : message);
    }
    std::string text;
    if (const json& data = arg(answer, "data"); data.is_object()) text = text_arg(data, "answer", "");
    const editing::RegionReading reading = editing::parse_region_reading(text);
    return json{{"text", reading.text}, {"font", reading.font}, {"fontSize", reading.fontSize}};
}

json replace_text_regions(Engine& e, const json& a) {
    auto input = editor_input(e, a);
    std::vector<editing::ShownTextEdit> edits;
    for (const json& item : array_arg(a, "edits")) {
        const json& x = object_item(item, "edits");
        editing::ShownTextEdit edit;
        edit.pageIndex = page_index_arg(x);
        edit.x = number_arg(x, "x");
        edit.y = number_arg(x, "y");
        edit.width = number_arg(x, "width");
        edit.height = number_arg(x, "height");
        edit.newText = text_arg(x, "newText");
        edit.fontSize = std::clamp(number_arg(x, "fontSize", 12), 6.0, 72.0);
        edit.fontFamily = text_arg(x, "fontFamily", "Helvetica");
        edits.push_back(std::move(edit));
    }
    if (edits.empty()) throw UserError("Please select an area and enter text");
    editing::ShownTextResult result = editing::replaceTextRegionsRemovingOld(*input, edits);
    json out = editor_document_result(e, std::move(result.pdf), editor_name(a));
    out["fallbackFonts"] = result.fallbackFonts;
    return out;
}

json text_items(Engine& e, const json& a) {
    auto input = editor_input(e, a);
    const int page = int_arg(a, "page");
    const double scale = number_arg(a, "scale", 1.5);
    if (!(scale > 0 && scale <= 4)) invalid_argument("scale");
    pdf::PdfDocument doc(input);
    if (page < 1 || page > doc.page_count()) throw UserError("Page out of range");
    const pdf::PageInfo info = doc.page_info(page - 1);
    pdf::PdfPage p(doc, page - 1);
    json items = json::array();
    const std::vector<pdf::TextRun> runs = pdf::view_text_runs(p);
    // The page's height in the runs' frame: its shown height before its own rotation.
    const double height = info.rotation % 180 == 0 ? info.height : info.width;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const pdf::TextRun& run = runs[i];
        if (run.str.empty()) continue;
        const auto& t = run.transform;
        const double size = std::hypot(t[0], t[2]) * scale;
        items.push_back({{"index", i},
                         {"str", run.str},
                         {"x", t[4] * scale},
                         {"y", (height - t[5]) * scale - size},
                         {"width", run.width * scale},
                         {"height", size},
                         {"fontSize", size},
                         {"fontName", run.fontName}});
    }
    return json{{"width", info.width}, {"height", info.height}, {"items", std::move(items)}};
}

json result_json(const editing::InlineEditResult& r) {
    json out = {{"page", r.edit.page},
                {"originalText", r.edit.originalText},
                {"newText", r.edit.newText},
                {"status", editing::status_name(r.status)}};
    if (!r.message.empty()) out["message"] = r.message;
    if (r.status == editing::InlineEditStatus::Applied) {
        out["appliedText"] = r.appliedText;
        out["untranslatableChars"] = r.untranslatableChars;
    }
    return out;
}

json edit_text_inline(Engine& e, const json& a) {
    auto input = editor_input(e, a);
    std::vector<editing::InlineTextEdit> edits;
    for (const json& item : array_arg(a, "edits")) {
        const json& x = object_item(item, "edits");
        edits.push_back({int_arg(x, "page"), text_arg(x, "originalText"), text_arg(x, "newText")});
    }
    editing::InlineEditOutcome outcome = editing::applyInlineTextEdits(*input, edits);
    json results = json::array();
    for (const auto& r : outcome.results) results.push_back(result_json(r));
    json document = nullptr;
    if (outcome.pdf) document = editor_document_result(e, std::move(*outcome.pdf), editor_name(a));
    return json{{"results", std::move(results)}, {"document", std::move(document)}};
}

}  // namespace

void register_editing_text_commands(Engine& e) {
    auto& c = e.commands();
    // {blob, fileHash, pageIndex, region {x, y, width, height}, scale?} → {text, font, fontSize}:
    // the region (points on the page as displayed, from its top-left corner) read by the vision
    // model; `scale` is the one the user sees the page at.
    c.add("editor.readTextRegion", [&e](const json& a) { return read_text_region(e, a); });
    // {blob, name, edits [{pageIndex, x, y, width, height, newText, fontSize?, fontFamily?}]} →
    // the document and {fallbackFonts}; boxes in points on the page as displayed, origin lower left.
    c.add("editor.replaceTextRegions", [&e](const json& a) { return replace_text_regions(e, a); });
    // {blob, page, scale?} → {width, height, items [{index, str, x, y, width, height, fontSize,
    // fontName}]}: the page's text runs as boxes on the page drawn at `scale` (default 1.5).
    c.add("editor.textItems", [&e](const json& a) { return text_items(e, a); });
    // {blob, name, edits [{page, originalText, newText}]} → {results, document | null}.
    c.add("editor.editTextInline", [&e](const json& a) { return edit_text_inline(e, a); });
}

}  // namespace kelvra::host_bridge
