#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ai/ai_requests.h"
#include "ai/conversation_history.h"
#include "text/page_text.h"

namespace kelvra::text {
class IndexStore;
}

// A question of the document panel, from the question box to the request that streams its
// answer: the checks in the order the user meets them, the context chosen by scope, the history
// a follow-up carries, and the preview of what will leave the machine. Failures are UserErrors
// with the panel's texts.
namespace kelvra::ai {

class ChatStreams;
class PanelConversations;

// Pages or chunks that go with one question.
constexpr int kMaxContextChunks = 5;
// Question words shorter than this match too much to choose chunks by.
constexpr std::size_t kMinFilterWordLength = 3;

struct PanelQuestion {
    std::string fileHash;
    std::string question;            // as typed
    std::string scope = "document";  // "document", "page" or "selection"
    int currentPage = 1;
    std::string selectedText;
    std::string model;
    double temperature = 0.3;
    std::string knowledgeMode = "document";
    // The document's sanitised chunks when they go instead of its text (see substitute_sanitized).
    std::optional<std::vector<ContextChunk>> sanitizedChunks;
};

// What the document gives a question: its chunks, whether it has no text layer, and the
// full-text index (null: none kept).
struct PanelDocument {
    const std::vector<text::TextChunk>& chunks;
    bool isImageOnly = false;
    text::IndexStore* index = nullptr;
};

enum class QuestionPath { Text, Vision };

// The checks before anything is counted or sent: a question and text to ask about, a selection
// for "selection" scope, the question check. Image-only documents outside "selection" take the
// vision path.
QuestionPath check_question(const PanelQuestion& q, const PanelDocument& doc);

struct SelectedContext {
    std::vector<ContextChunk> chunks;
    bool fromIndex = false;  // whole pages from the full-text index
};
// The context by scope: the selection itself; the index's best pages for the question; or the
// chunks of the page (or document) that contain a word of it, else the first ones.
SelectedContext select_context(const PanelQuestion& q, const PanelDocument& doc);

// The request a text question streams with: its context and, for a follow-up, the last turns.
struct BuiltQuestion {
    StreamChatRequest request;
    std::vector<int> pages;     // pages of the chunks sent, ascending
    int estimatedTokens = 0;    // chunks and question as sent
    bool withHistory = false;
};
BuiltQuestion build_question(const PanelQuestion& q, const PanelDocument& doc,
                             const std::vector<ConversationTurn>& recentTurns);

// Under the question box. `scope*`: the size of the scope (every chunk of it), the figures the
// panel's chips show. `send`: exactly what the typed question would send, when it can be sent.
struct SendPreview {
    int scopeChunkCount = 0;
    int scopeTokens = 0;
    std::optional<int> selectionChars;  // "selection" scope
    std::optional<BuiltQuestion> send;
    std::string host;  // where it goes
};
SendPreview send_preview(const PanelQuestion& q, const PanelDocument& doc,
                         const std::vector<ConversationTurn>& recentTurns, std::string host);

// Starts the answer's stream. When it completes with an answer that is not blank, the turn
// (the question as typed, the answer, the scope, the cited pages, the page for "page" scope) is
// recorded once, before the view hears the completion; the complete event then carries `turn`
// (or `turnError` when storing failed). A blank answer records nothing and carries `emptyError`
// (the empty-answer AiError). A stopped or failed stream records nothing. The complete and error
// events carry `egress`, the request's egress journal entry, so the panel can show what was
// sent and where. The stream keeps the store alive until it ends.
std::string start_answer(ChatStreams& streams, std::shared_ptr<PanelConversations> conversations, const PanelQuestion& q,
                         StreamChatRequest request);

}  // namespace kelvra::ai
