/*
 * Replaces the text of outgoing chunks with sanitised text of the same page, matched by the
 * chunk's place on that page.
 */
#include "ai/sanitized_context.h"

#include <map>

namespace kelvra::ai {

std::vector<ContextChunk> substitute_sanitized(std::vector<ContextChunk> outgoing,
                                               const std::vector<text::TextChunk>& documentChunks,
                                               const std::vector<ContextChunk>& sanitized) {
    // Holds pointers into `sanitized`, which outlives this call's use of them. A page is listed
    // only with at least one chunk, so index 0 below exists.
    std::map<int, std::vector<const std::string*>> by_page;  // page → its sanitised chunks, in order
    for (const auto& s : sanitized) by_page[s.page].push_back(&s.text);
    for (auto& chunk : outgoing) {
        auto page = by_page.find(chunk.page);
        if (page == by_page.end()) continue;
        std::size_t position = 0;  // the chunk's place among its page's text chunks, when it is one
        std::size_t k = 0;
        for (const auto& c : documentChunks) {
            if (c.pageNumber != chunk.page) continue;
            if (c.content == chunk.text) {
                position = k;
                break;
            }
            ++k;
        }
        // If the page has texts A, B and copies A', B', an outgoing B has position 1 and becomes
        // B'.
        chunk.text = *page->second[position < page->second.size() ? position : 0];
    }
    return outgoing;
}

}  // namespace kelvra::ai
