// The document panel's vision commands: questions about an image-only document (its first pages
// as images, to the recommended vision model) and the vision section's one-page analysis.
#include <nlohmann/json.hpp>

#include "ai/ai_services.h"
#include "ai/model_registry.h"
#include "ai/panel_conversations.h"
#include "ai/panel_vision.h"
#include "core/log.h"
#include "host_bridge/command_args.h"
#include "host_bridge/command_sets.h"
#include "host_bridge/engine.h"
#include "host_bridge/panel_document.h"
#include "pdf/pdf_document.h"
#include "storage/input_policy.h"
#include "storage/storage.h"
#include "viewing/document_session.h"

namespace kelvra::host_bridge {

using nlohmann::json;

namespace {

constexpr const char* kPhaseEvent = "kelvra:panel-vision-phase";
constexpr const char* kNoFile = "No PDF file available for vision mode";

// Publishes the phases of one vision question; "idle" when it ends, however it ends.
class PhaseReporter {
public:
    PhaseReporter(core::EventBus& events, std::string fileHash) : events_(events), fileHash_(std::move(fileHash)) {}
    ~PhaseReporter() { (*this)("idle"); }
    PhaseReporter(const PhaseReporter&) = delete;
    PhaseReporter& operator=(const PhaseReporter&) = delete;
    void operator()(const char* phase) { events_.publish(kPhaseEvent, {{"fileHash", fileHash_}, {"phase", phase}}); }

private:
    core::EventBus& events_;
    std::string fileHash_;
};

json models_json(const std::vector<ai::ModelInfo>& models) {
    json out = json::array();
    for (const auto& m : models) out.push_back({{"id", m.id}, {"name", m.name}});
    return out;
}

// The open document's page `page` at scale 2.
ai::PageImage page_image(Engine& e, int page) {
    auto pool = e.session().pool(e.session().fileHash());
    if (!pool) throw UserError(kNoFile);
    auto image = page_renderer(std::move(pool))(page, ai::kPageImageScale);
    if (!image) throw UserError("Could not render any pages to images");
    return *image;
}

json ask_vision(Engine& e, ai::PanelConversations& conversations, const json& a) {
    ai::VisionQuestion q{text_arg(a, "fileHash"), text_arg(a, "question"), number_arg(a, "temperature", 0.3)};
    if (storage::trim_text(q.question).empty()) throw Refusal("Please enter a question and ensure PDF text is processed");
    auto pool = e.session().pool(q.fileHash);
    if (!pool) throw UserError(kNoFile);
    ai::VisionAnswer answer;
    try {
        PhaseReporter phase(e.events(), q.fileHash);
        answer = ai::ask_vision_document(e.ai().client(), q, pool->acquire()->page_count(), page_renderer(pool),
                                         std::ref(phase));
    } catch (const std::exception& ex) {
        core::log_tagged("AiPanel", std::string("Vision Q&A error: ") + ex.what());
        throw;
    }
    ai::ConversationTurn turn;
    turn.question = std::string(storage::trim_text(q.question));
    turn.answer = answer.answer;
    turn.citations = answer.citedPages;
    turn.model = answer.model;
    json out = {{"answer", answer.answer}, {"citedPages", answer.citedPages}, {"model", answer.model},
                {"pages", answer.pages}, {"turn", nullptr}};
    try {
        out["turn"] = conversations.addTurn(q.fileHash, turn);
    } catch (const std::exception& ex) {
        core::log_warn("conversationStore", std::string("Failed to add turn: ") + ex.what());
        out["turnError"] = "Failed to add turn";
    }
    return out;
}

}  // namespace

void register_panel_vision_commands(Engine& e) {
    auto& c = e.commands();
    auto conversations = std::make_shared<ai::PanelConversations>(e.storage().databases(), e.storage().passphrases());

    // {fileHash, question, temperature?} → {answer, citedPages, model, pages, turn | null,
    // turnError?}: pages 1..8 of the open document at 1.5 to the recommended vision model, the
    // turn recorded with its model. "kelvra:panel-vision-phase" {fileHash, phase} follows it.
    c.add("panel.askVision", [&e, conversations](const json& a) { return ask_vision(e, *conversations, a); });

    // → {private: [{id, name}], frontier: [{id, name}], recommended}: the vision models.
    c.add("panel.visionModels", [&e](const json&) {
        std::vector<ai::ModelInfo> private_models, anonymized;
        for (auto& m : e.ai().models().get_vision_models())
            (m.privacy == "anonymized" ? anonymized : private_models).push_back(m);
        return json{{"private", models_json(private_models)},
                    {"frontier", models_json(anonymized)},
                    {"recommended", ai::ModelRegistry::get_recommended("vision")}};
    });

    // {page} → {page, width, height}: the open document's page at scale 2, in pixels.
    c.add("panel.extractPage", [&e](const json& a) {
        try {
            auto image = page_image(e, int_arg(a, "page"));
            return json{{"page", image.page}, {"width", image.width}, {"height", image.height}};
        } catch (const UserError& ex) {
            core::log_line(std::string("Image extraction error: ") + ex.what());
            throw;
        }
    });

    // {page, question, model} → {answer, citedPages}: that page at scale 2 asked about.
    c.add("panel.analyzeImage", [&e](const json& a) {
        auto question = text_arg(a, "question");
        if (storage::trim_text(question).empty()) invalid_argument("question");
        auto model = text_arg(a, "model");
        try {
            auto image = page_image(e, int_arg(a, "page"));
            auto answer = ai::analyze_page_image(e.ai().client(), e.session().fileHash(), image, question, model);
            return json{{"answer", answer.answer}, {"citedPages", answer.citedPages}};
        } catch (const UserError& ex) {
            core::log_line(std::string("Vision analysis error: ") + ex.what());
            throw;
        }
    });
}

}  // namespace kelvra::host_bridge
