/*
 * Cuts page texts into pieces that fit a token limit, with tokens estimated from the text length.
 * extractTextChunks passes a page within the limit through whole and gives a larger one to
 * splitIntoSentenceChunks. That function finds the breaks on decoded code points, then packs
 * sentences while counting UTF-16 units, the measure estimateTokenCount also uses.
 */
#include "text/chunking.h"

#include "core/utf8.h"
#include "text/unicode.h"

namespace kelvra::text {

namespace {

// Adding 3 before the integer division rounds up: 4 units give 1 token, 5 give 2.
int estimate_from_length(std::size_t utf16_units) { return static_cast<int>((utf16_units + 3) / 4); }

// Trims white space at both ends.
std::u32string_view trim(std::u32string_view s) {
    while (!s.empty() && is_white_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_white_space(s.back())) s.remove_suffix(1);
    return s;
}

}  // namespace

int estimateTokenCount(std::string_view text) { return estimate_from_length(core::utf16_length(text)); }

std::vector<std::string> splitIntoSentenceChunks(std::string_view text, int limit) {
    // The pieces below are views into cps, so it must stay alive and unchanged until packing ends.
    const std::u32string cps = core::decode_utf8(text);

    // 1. Sentences: split at each white-space run preceded by . ! ? and followed by A-Z.
    std::vector<std::u32string_view> pieces;
    std::size_t piece_start = 0;
    for (std::size_t i = 0; i < cps.size();) {
        if (!is_white_space(cps[i])) {
            ++i;
            continue;
        }
        std::size_t run_end = i;
        while (run_end < cps.size() && is_white_space(cps[run_end])) ++run_end;
        bool after_end = i > 0 && (cps[i - 1] == U'.' || cps[i - 1] == U'!' || cps[i - 1] == U'?');
        bool before_capital = run_end < cps.size() && cps[run_end] >= U'A' && cps[run_end] <= U'Z';
        // In "One. Two" the run covers index 4 only: the first piece ends at 4 and the next starts
        // at 5, so the blank belongs to neither.
        if (after_end && before_capital) {
            pieces.push_back(std::u32string_view(cps).substr(piece_start, i - piece_start));
            piece_start = run_end;
        }
        i = run_end;
    }
    pieces.push_back(std::u32string_view(cps).substr(piece_start));

    // 2. Pack greedily; lengths are tracked instead of re-measuring the growing chunk.
    std::vector<std::string> chunks;
    std::u32string current;
    std::size_t current_units = 0;
    for (auto raw : pieces) {
        auto piece = trim(raw);
        if (piece.empty()) continue;
        std::size_t piece_units = 0;
        for (char32_t c : piece) piece_units += core::utf16_units(c);
        // The extra 1 is the joining blank: 10 units held and a piece of 5 make 16.
        std::size_t candidate_units = current.empty() ? piece_units : current_units + 1 + piece_units;
        // With current empty, even an over-long piece takes the else branch, so no empty chunk is
        // written.
        if (estimate_from_length(candidate_units) > limit && !current.empty()) {
            chunks.push_back(core::encode_utf8(current));
            current.assign(piece);
            current_units = piece_units;
        } else {
            if (!current.empty()) current.push_back(U' ');
            current.append(piece);
            current_units = candidate_units;
        }
    }
    if (!current.empty()) chunks.push_back(core::encode_utf8(current));
    return chunks;
}

std::vector<TextChunk> extractTextChunks(const std::vector<PageText>& pageTexts, int limit) {
    std::vector<TextChunk> chunks;
    for (const auto& page : pageTexts) {
        // Relies on the page's stored tokenCount; the text is not measured again here.
        if (page.tokenCount <= limit) {
            chunks.push_back({page.content, page.pageNumber, 0, page.tokenCount, page.source});
            continue;
        }
        // Chunk numbers start again at 0 on each page.
        int index = 0;
        for (auto& piece : splitIntoSentenceChunks(page.content, limit)) {
            int tokens = estimateTokenCount(piece);
            chunks.push_back({std::move(piece), page.pageNumber, index++, tokens, page.source});
        }
    }
    return chunks;
}

}  // namespace kelvra::text
