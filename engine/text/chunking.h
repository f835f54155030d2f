#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "text/page_text.h"

namespace kelvra::text {

// The most estimated tokens a chunk may hold.
constexpr int kChunkTokenLimit = 3800;

// The text's length divided by 4, rounded up (length in UTF-16 code units). No tokenizer.
int estimateTokenCount(std::string_view text);

// Cuts `text` at sentence ends (".", "!" or "?", white space, then an upper-case ASCII letter)
// and packs the sentences greedily into pieces of at most `limit` estimated tokens, joined by
// one space. A sentence longer than the limit stays whole; text without such breaks is never cut.
std::vector<std::string> splitIntoSentenceChunks(std::string_view text, int limit = kChunkTokenLimit);

// One chunk per page whose estimate is within `limit`, else the page's sentence chunks.
std::vector<TextChunk> extractTextChunks(const std::vector<PageText>& pageTexts, int limit = kChunkTokenLimit);

}  // namespace kelvra::text
