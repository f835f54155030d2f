// panel.*: the document panel's questions and its conversations. The panel sends what the user
// typed and chose; the engine checks it, picks the context, adds the history of a follow-up,
// counts it against the AI rate limit, starts the stream (its events are ai.streamChat's) and
// records the turn when the answer is complete.
#include <mutex>
#include <nlohmann/json.hpp>

#include "ai/ai_services.h"
#include "ai/answer_references.h"
#include "ai/chat_streams.h"
#include "ai/conversation_export.h"
#include "ai/http_client.h"
#include "ai/model_registry.h"
#include "ai/panel_conversations.h"
#include "ai/panel_question.h"
#include "ai/question_suggestions.h"
#include "ai/service_client.h"
#include "host_bridge/command_args.h"
#include "host_bridge/command_sets.h"
#include "host_bridge/engine.h"
#include "host_bridge/panel_document.h"
#include "core/utf8.h"
#include "storage/clock.h"
#include "storage/input_policy.h"
#include "storage/storage.h"
#include "text/database_index_store.h"
#include "viewing/document_session.h"

namespace kelvra::host_bridge {

using nlohmann::json;

namespace {

// {fileHash, question?, scope?, currentPage?, selectedText?, model?, temperature?, knowledgeMode?,
// useSanitized?}
ai::PanelQuestion question_of(const json& a, Engine& e) {
    ai::PanelQuestion q;
    q.fileHash = text_arg(a, "fileHash");
    q.question = text_arg(a, "question", "");
    q.scope = text_arg(a, "scope", "document");
    if (q.scope != "document" && q.scope != "page" && q.scope != "selection") invalid_argument("scope");
    q.currentPage = int_arg(a, "currentPage", 1);
    q.selectedText = text_arg(a, "selectedText", "");
    q.model = text_arg(a, "model", "");
    if (q.model.empty()) q.model = e.ai().models().initial_model();
    q.temperature = number_arg(a, "temperature", 0.3);
    q.knowledgeMode = text_arg(a, "knowledgeMode", "document");
    if (q.knowledgeMode != "document" && q.knowledgeMode != "document-plus") invalid_argument("knowledgeMode");
    q.sanitizedChunks = sanitized_replacement(e, q.fileHash, q.model, flag_arg(a, "useSanitized", false));
    return q;
}

// The text suggestions are made from: the page-1 chunks joined by line feeds, at most 4,000 units.
std::string first_page_text(const std::vector<text::TextChunk>& chunks) {
    std::string out;
    for (const auto& c : chunks) {
        if (c.pageNumber != 1) continue;
        if (!out.empty()) out += "\n";
        out += c.content;
    }
    return std::string(core::utf16_prefix(out, ai::kSuggestionSourceLength));
}

json built_json(const ai::BuiltQuestion& b) {
    return {{"chunkCount", b.request.chunks.size()}, {"pages", b.pages}, {"estimatedTokens", b.estimatedTokens},
            {"withHistory", b.withHistory}};
}

// A turn from the view (the vision path records its own): question, answer, scope?, citations?,
// pageNumber?, model?
ai::ConversationTurn turn_of(const json& a) {
    const json& t = object_arg(a, "turn");
    ai::ConversationTurn turn;
    turn.question = text_arg(t, "question");
    turn.answer = text_arg(t, "answer");
    turn.scope = text_arg(t, "scope", "document");
    if (turn.scope != "document" && turn.scope != "page" && turn.scope != "selection") invalid_argument("scope");
    turn.citations = int_list_arg(t, "citations");
    if (!arg(t, "pageNumber").is_null()) turn.pageNumber = int_arg(t, "pageNumber", 0);
    turn.model = optional_text_arg(t, "model");
    return turn;
}

// The panel stream running for each document: one question at a time per document.
struct PanelStreams {
    std::mutex mutex;
    std::map<std::string, std::string> running;  // fileHash → streamId
};

}  // namespace

void register_panel_commands(Engine& e) {
    auto& c = e.commands();
    auto streams = std::make_shared<PanelStreams>();
    auto conversations = std::make_shared<ai::PanelConversations>(e.storage().databases(), e.storage().passphrases());

    // The question's fields → {scope: {chunkCount, estimatedTokens, selectionChars?},
    // send: {chunkCount, pages, estimatedTokens, withHistory} | null, host}: the scope's size (the
    // chips) and exactly what the typed question would send, and to which host.
    c.add("panel.preview", [&e, conversations](const json& a) {
        auto q = question_of(a, e);
        auto text = document_text(e, q.fileHash);
        text::DatabaseIndexStore index(e.storage().databases());
        ai::PanelDocument doc{text.chunks, text.isImageOnly, &index};
        auto preview = ai::send_preview(q, doc, conversations->getRecentTurns(q.fileHash),
                                        ai::destination_host(e.ai().service().base_url()));
        json scope = {{"chunkCount", preview.scopeChunkCount}, {"estimatedTokens", preview.scopeTokens}};
        if (preview.selectionChars) scope["selectionChars"] = *preview.selectionChars;
        return json{{"scope", std::move(scope)},
                    {"send", preview.send ? built_json(*preview.send) : json(nullptr)},
                    {"host", preview.host}};
    });

    // The question's fields → {path: "vision"} for an image-only document (the vision path asks
    // instead), else {path: "text", streamId, question (as sent), chunkCount, pages,
    // estimatedTokens, withHistory}. Refusals are the panel's texts: the checks, the AI rate
    // limit, a question of this document still streaming, no context found. The complete event
    // carries `turn` (recorded), `turnError`, or `emptyError` for a blank answer.
    c.add("panel.ask", [&e, streams, conversations](const json& a) {
        auto q = question_of(a, e);
        auto text = document_text(e, q.fileHash);
        text::DatabaseIndexStore index(e.storage().databases());
        ai::PanelDocument doc{text.chunks, text.isImageOnly, &index};
        if (ai::check_question(q, doc) == ai::QuestionPath::Vision) return json{{"path", "vision"}};
        auto& limiter = e.ai_limiter();
        if (!limiter.isAllowed()) throw Refusal(storage::ai_request_wait_message(limiter.getRemainingTime()));
        std::lock_guard lock(streams->mutex);
        if (auto it = streams->running.find(q.fileHash);
            it != streams->running.end() && e.ai().streams().running(it->second))
            throw Refusal("Please wait for the current question to complete");
        auto built = ai::build_question(q, doc, conversations->getRecentTurns(q.fileHash));
        json out = built_json(built);
        out["path"] = "text";
        out["question"] = built.request.question;
        auto id = ai::start_answer(e.ai().streams(), conversations, q, std::move(built.request));
        streams->running[q.fileHash] = id;
        out["streamId"] = id;
        return out;
    });

    // {fileHash} → {conversation: {id, turns: [{id, timestamp, question, answer, scope, citations,
    // pageNumber?, model?}], createdAt, updatedAt} | null}: null also when it does not open.
    c.add("panel.conversation", [conversations](const json& a) {
        auto conversation = conversations->getConversation(text_arg(a, "fileHash"));
        return json{{"conversation", conversation ? json(*conversation) : json(nullptr)}};
    });
    // {fileHash, turn} → the turn as stored (with its id and timestamp).
    c.add("panel.addTurn", [conversations](const json& a) {
        return json(conversations->addTurn(text_arg(a, "fileHash"), turn_of(a)));
    });
    // {fileHash, turnId} → null
    c.add("panel.removeTurn", [conversations](const json& a) {
        conversations->removeTurn(text_arg(a, "fileHash"), text_arg(a, "turnId"));
        return json(nullptr);
    });
    // {fileHash} → null
    c.add("panel.clearConversation", [conversations](const json& a) {
        conversations->clearConversation(text_arg(a, "fileHash"));
        return json(nullptr);
    });
    // → {conversations: [conversation]}: every one that opens.
    c.add("panel.conversations", [conversations](const json&) {
        return json{{"conversations", conversations->getAllConversations()}};
    });
    // → {conversationCount, totalTurns, avgTurnsPerConversation}
    c.add("panel.conversationStats", [conversations](const json&) {
        auto s = conversations->getStats();
        return json{{"conversationCount", s.conversationCount}, {"totalTurns", s.totalTurns},
                    {"avgTurnsPerConversation", s.avgTurnsPerConversation}};
    });
    // → null
    c.add("panel.clearAllConversations", [conversations](const json&) {
        conversations->clearAllConversations();
        return json(nullptr);
    });

    // {fileHash, documentName, format ("markdown", "json", "txt"), exportDate (the view's local
    // text)} → {blob, name, mediaType}: the conversation for the view to download.
    c.add("panel.exportConversation", [&e, conversations](const json& a) {
        ai::ConversationExportRequest request{.documentName = text_arg(a, "documentName"),
                                              .fileHash = text_arg(a, "fileHash"),
                                              .format = text_arg(a, "format"),
                                              .exportDate = text_arg(a, "exportDate", ""),
                                              .nowMs = storage::system_now_ms()};
        if (request.exportDate.empty()) request.exportDate = ai::format_turn_time(request.nowMs);
        auto conversation = conversations->getConversation(request.fileHash);
        auto file = ai::export_conversation(conversation ? conversation->turns : std::vector<ai::ConversationTurn>{},
                                            request);
        auto id = e.blobs().put(core::Bytes(file.text.begin(), file.text.end()), file.name, file.mediaType);
        return json{{"blob", id}, {"name", file.name}, {"mediaType", file.mediaType}};
    });

    // {text} → {mainText, referencesText, references: [{number, page, quote}], citationPositions:
    // [{number, position, matchText, endPosition}] (UTF-16 offsets), hasFootnotes}
    c.add("panel.parseAnswer", [](const json& a) { return json(ai::parseAnswerReferences(text_arg(a, "text"))); });

    // {fileHash, documentType?, refresh?} → {suggestions: [{id, question, scope, generatedAt}]}:
    // cached for seven days; an empty list, nothing asked, until page 1 of the open document has
    // text. The type defaults to the document's classification, else "mixed".
    c.add("panel.suggestions", [&e](const json& a) {
        auto hash = text_arg(a, "fileHash");
        auto type = optional_text_arg(a, "documentType");
        bool refresh = flag_arg(a, "refresh", false);
        auto source = first_page_text(document_text(e, hash).chunks);
        if (storage::trim_text(source).empty()) return json{{"suggestions", json::array()}};
        if (!type) {
            type = "mixed";
            const json state = e.session().state();
            if (auto it = state.find("documentClassification"); it != state.end() && it->is_object())
                type = it->value("type", *type);
        }
        ai::QuestionSuggestions suggestions(e.ai().client(), e.kv());
        return json{{"suggestions", suggestions.load(hash, source, *type, refresh)}};
    });
}

}  // namespace kelvra::host_bridge
