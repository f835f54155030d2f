// models.*, egress.* and ai.*: the model registry, the egress journal and streamed answers.
//
// Streams reach the view as events, each carrying the `streamId` that ai.streamChat returned:
// "kelvra:ai-stream-token" {token}, "kelvra:ai-stream-complete" {answer, citedPages, tokensIn,
// tokensOut} and "kelvra:ai-stream-error" {message}. A cancelled stream sends nothing more.
#include <nlohmann/json.hpp>

#include "ai/ai_error.h"
#include "ai/ai_requests.h"
#include "ai/ai_services.h"
#include "ai/chat_streams.h"
#include "ai/egress_journal.h"
#include "ai/model_registry.h"
#include "host_bridge/command_args.h"
#include "host_bridge/command_sets.h"
#include "host_bridge/engine.h"

namespace kelvra::host_bridge {

using nlohmann::json;

void register_ai_commands(Engine& e) {
    auto& c = e.commands();

    // → [ModelInfo]: the models offered for picking, in order (deprecated ones left out).
    c.add("models.list", [&e](const json&) { return json(e.ai().models().get_models()); });

    // {task} → {model}: the recommended model for "vision", "reasoning", "code" or "general";
    // {mode, type} → {model}: the automatic choice for a document's analysis mode and type.
    c.add("models.recommend", [](const json& a) {
        if (auto task = optional_text_arg(a, "task")) return json{{"model", ai::ModelRegistry::get_recommended(*task)}};
        return json{{"model", ai::ModelRegistry::recommend_for_document(text_arg(a, "mode", ""), text_arg(a, "type", ""))}};
    });

    // → {model}: the model a new document panel starts on.
    c.add("models.initial", [&e](const json&) { return json{{"model", e.ai().models().initial_model()}}; });

    // → [{time, method, scheme, host, path, feature, status, outcome, bytesSent, bytesReceived}],
    // oldest first: every request that left this machine, up to the last 1000.
    c.add("egress.list", [&e](const json&) {
        json out = json::array();
        for (const auto& entry : e.ai().egress().entries()) out.push_back(ai::to_json(entry));
        return out;
    });

    // The chat request (mode, question, model, temperature, chunks, knowledgeMode, history,
    // maxOutputTokens, webSearch, webCitations, reasoningEffort) → {streamId}.
    c.add("ai.streamChat", [&e](const json& a) {
        return json{{"streamId", e.ai().streams().start(ai::stream_chat_request_from_json(a))}};
    });

    // {streamId} → {cancelled}: false when the stream had already ended.
    c.add("ai.cancelStream", [&e](const json& a) {
        return json{{"cancelled", e.ai().streams().cancel(text_arg(a, "streamId"))}};
    });

    // {message} → {type, message, userMessage, retryable, waitTimeSeconds?, waitText?}: how the
    // panel shows a failed request (waitText: the wait as the countdown starts, "1m 30s").
    c.add("ai.classifyError", [](const json& a) { return json(ai::classifyAiError(text_arg(a, "message"))); });
    // → the same record for an answer that arrived empty.
    c.add("ai.emptyAnswerError", [](const json&) { return json(ai::empty_answer_error()); });
    // {seconds} → {text}: a wait as the countdown shows it ("45 seconds", "2 minutes", "1m 5s").
    c.add("ai.formatWait", [](const json& a) {
        int seconds = int_arg(a, "seconds");
        if (seconds < 0) invalid_argument("seconds");
        return json{{"text", ai::format_wait_duration(seconds)}};
    });
}

}  // namespace kelvra::host_bridge
