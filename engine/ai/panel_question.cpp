/*
 * Takes a question typed in the document panel from validation to a stored answer.
 * `check_question` refuses it or picks the text or vision path, `select_context` chooses the
 * passages, and `build_question` joins them with recent turns into a request. `send_preview` runs
 * the same check and builder, so its figures come from the code that makes the request.
 * `start_answer` streams the answer and records the turn. The scope, "selection", "page" or
 * "document", steers each stage, and a refusal travels as an exception.
 */
#include "ai/panel_question.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>

#include "ai/ai_error.h"
#include "ai/chat_streams.h"
#include "ai/panel_conversations.h"
#include "ai/sanitized_context.h"
#include "ai/stream_chat.h"
#include "core/log.h"
#include "core/user_error.h"
#include "core/utf8.h"
#include "storage/input_policy.h"
#include "text/search_index.h"
#include "text/unicode.h"

namespace kelvra::ai {

namespace {

// Words of the lower-cased question long enough to choose chunks by (split at white space).
std::vector<std::string> filter_words(std::string_view question) {
    // Only white space splits, so "cost-benefit" stays one word. Length is measured in UTF-16
    // units, not bytes, so accented letters do not make a word count as longer.
    std::vector<std::string> words;
    const std::string lower = text::to_lower(question);
    std::string word;
    auto flush = [&] {
        if (core::utf16_length(word) >= kMinFilterWordLength) words.push_back(word);
        word.clear();
    };
    for (std::size_t i = 0; i < lower.size();) {
        // `next_code_point` moves `i` past the character, so `start` to `i` covers all its bytes
        // and a multi-byte character is appended whole.
        std::size_t start = i;
        if (text::is_white_space(core::next_code_point(lower, i))) flush();
        else word.append(lower, start, i - start);
    }
    // The last word has no white space after it to trigger a flush.
    flush();
    return words;
}

// Ranks indexed pages against the question. Finding none is a refusal here, unlike `from_chunks`,
// which falls back to the first chunks.
std::vector<ContextChunk> from_index(const PanelQuestion& q, text::IndexStore& index, std::string_view question) {
    std::vector<ContextChunk> out;
    for (auto& page : text::rankPagesByTokens(index, q.fileHash, std::string(question), kMaxContextChunks))
        out.push_back({std::move(page.text), page.pageNumber});
    if (out.empty()) throw Refusal("No relevant content found for your question");
    return out;
}

// Keeps chunks containing at least one question word, in document order, and stops at the limit,
// so earlier matches win over better ones. The test is for a substring: "contract" also finds
// "contracts". Scopes other than "page" search every chunk.
std::vector<ContextChunk> from_chunks(const PanelQuestion& q, const std::vector<text::TextChunk>& chunks,
                                      std::string_view question) {
    std::vector<const text::TextChunk*> candidates;
    for (const auto& c : chunks)
        if (q.scope != "page" || c.pageNumber == q.currentPage) candidates.push_back(&c);
    if (candidates.empty()) throw Refusal("No content found in the selected scope");
    const auto words = filter_words(question);
    std::vector<ContextChunk> out;
    for (const auto* c : candidates) {
        if (out.size() == kMaxContextChunks) break;
        const std::string lower = text::to_lower(c->content);
        if (std::any_of(words.begin(), words.end(), [&](const std::string& w) { return lower.find(w) != std::string::npos; }))
            out.push_back({c->content, c->pageNumber});
    }
    // Nothing matched: the scope's first chunks still answer "summarise this page".
    if (out.empty())
        for (std::size_t i = 0; i < candidates.size() && i < kMaxContextChunks; ++i)
            out.push_back({candidates[i]->content, candidates[i]->pageNumber});
    return out;
}

}  // namespace

// The order of the tests decides which message the user sees. A document with text but no
// processed chunks is refused along with a blank question.
QuestionPath check_question(const PanelQuestion& q, const PanelDocument& doc) {
    if (storage::trim_text(q.question).empty() || (!doc.isImageOnly && doc.chunks.empty()))
        throw Refusal("Please enter a question and ensure PDF text is processed");
    // An image-only document has no text to search, so its pages go to the vision path. A
    // selection brings its own text and continues on the text path.
    if (doc.isImageOnly && q.scope != "selection") return QuestionPath::Vision;
    if (q.scope == "selection" && storage::trim_text(q.selectedText).empty())
        throw Refusal(
            "Please select some text in the PDF first, or change the scope to \"This Page\" or \"Whole Document\"");
    auto valid = storage::validateQuestion(q.question);
    // The extra argument sets this refusal apart from the ones above.
    if (!valid.isValid) throw Refusal(valid.error.value_or("Invalid question"), Refusal::kQuestionCheck);
    return QuestionPath::Text;
}

// The flag in the result is true when the passages came from the index. A selection becomes a
// single passage attributed to the current page. Document scope without an index for this file
// falls through to the word search over all chunks.
SelectedContext select_context(const PanelQuestion& q, const PanelDocument& doc) {
    const std::string_view question = storage::trim_text(q.question);
    if (q.scope == "selection") return {{{std::string(storage::trim_text(q.selectedText)), q.currentPage}}, false};
    if (q.scope == "document" && doc.index && text::isDocumentIndexed(*doc.index, q.fileHash))
        return {from_index(q, *doc.index, question), true};
    return {from_chunks(q, doc.chunks, question), false};
}

BuiltQuestion build_question(const PanelQuestion& q, const PanelDocument& doc,
                             const std::vector<ConversationTurn>& recentTurns) {
    // Trimmed first because `withHistory` is found by comparing with this string; stray spaces
    // would otherwise look like added history.
    const std::string question(storage::trim_text(q.question));
    BuiltQuestion out;
    auto context = select_context(q, doc);
    // Done before the counting below, so the token estimate describes the substituted text that
    // goes into the request.
    if (q.sanitizedChunks) context.chunks = substitute_sanitized(std::move(context.chunks), doc.chunks, *q.sanitizedChunks);
    out.request.mode = "qa";
    out.request.question = buildQuestionWithContext(recentTurns, question);
    out.withHistory = out.request.question != question;
    out.request.model = q.model;
    out.request.temperature = q.temperature;
    out.request.knowledge_mode = q.knowledgeMode;
    // The set sorts and removes repeats: passages from pages 7, 2 and 7 are reported as 2 and 7.
    std::set<int> pages;
    out.estimatedTokens = estimate_tokens(out.request.question);
    for (const auto& c : context.chunks) {
        pages.insert(c.page);
        out.estimatedTokens += estimate_tokens(c.text);
    }
    out.pages.assign(pages.begin(), pages.end());
    // Moved only now, because the loop above still reads the chunks.
    out.request.chunks = std::move(context.chunks);
    return out;
}

// Reports two sizes: the whole scope, and the request that would be sent. On page scope, two
// chunks of 200 and 150 tokens on the current page count as 2 chunks and 350 tokens, whether or
// not both are chosen for the request.
SendPreview send_preview(const PanelQuestion& q, const PanelDocument& doc,
                         const std::vector<ConversationTurn>& recentTurns, std::string host) {
    SendPreview out;
    out.host = std::move(host);
    if (q.scope == "selection") {
        out.scopeChunkCount = 1;
        out.scopeTokens = estimate_tokens(q.selectedText);
        out.selectionChars = static_cast<int>(core::utf16_length(q.selectedText));
    } else {
        for (const auto& c : doc.chunks) {
            if (q.scope == "page" && c.pageNumber != q.currentPage) continue;
            ++out.scopeChunkCount;
            out.scopeTokens += c.tokenCount;
        }
    }
    try {
        // On the vision path `send` is left as it was, since no text request is built.
        if (check_question(q, doc) == QuestionPath::Text) out.send = build_question(q, doc, recentTurns);
    } catch (const UserError&) {
        // Not sendable as typed: the panel shows the scope's size alone.
    }
    return out;
}

std::string start_answer(ChatStreams& streams, std::shared_ptr<PanelConversations> conversations, const PanelQuestion& q,
                         StreamChatRequest request) {
    ConversationTurn turn;
    // The question as typed is stored, not the request's version, which may already contain
    // earlier turns and would repeat them in later history.
    turn.question = std::string(storage::trim_text(q.question));
    turn.scope = q.scope;
    if (q.scope == "page") turn.pageNumber = q.currentPage;
    // The callback owns the hash and the turn and shares ownership of the store, because it can
    // run after this function has returned and `q` is gone.
    return streams.start(std::move(request), [conversations = std::move(conversations), fileHash = q.fileHash, turn = std::move(turn)](
                                                 const StreamResult& result, nlohmann::json& payload) mutable {
        // A blank answer is reported as an error and not stored, so it does not enter the history
        // of later questions.
        if (storage::trim_text(result.answer).empty()) {
            payload["emptyError"] = empty_answer_error();
            return;
        }
        turn.answer = result.answer;
        turn.citations = result.cited_pages;
        // A failed save does not discard the answer: the payload carries `turnError` in place of
        // the stored turn.
        try {
            payload["turn"] = conversations->addTurn(fileHash, turn);
        } catch (const std::exception& e) {
            core::log_warn("conversationStore", std::string("Failed to add turn: ") + e.what());
            payload["turnError"] = "Failed to add turn";
        }
    }, true);
}

}  // namespace kelvra::ai
