#pragma once
#include <vector>

#include "ai/ai_requests.h"
#include "text/page_text.h"

namespace kelvra::ai {

// What an anonymised model is sent instead of the document's text, when the user has a
// sanitised copy and chose to use it: every outgoing chunk is replaced by sanitised text of its
// own page. A chunk that is the k-th text chunk of its page takes the page's k-th sanitised chunk
// (the copy is made chunk by chunk, in chunk order); any other text of the page (a whole page
// from the full-text index, a selection) takes the page's first sanitised chunk. Pages without a
// sanitised chunk go out unchanged (a copy left by a redaction of the PDF has none: its text no
// longer holds the values).
std::vector<ContextChunk> substitute_sanitized(std::vector<ContextChunk> outgoing,
                                               const std::vector<text::TextChunk>& documentChunks,
                                               const std::vector<ContextChunk>& sanitized);

}  // namespace kelvra::ai
