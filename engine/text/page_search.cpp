/*
 * Finds a query in a document and locates hits on the page. search_document asks the phrase index
 * first, builds the index from cached text if there is none, and otherwise falls back to
 * substring_search over the cached pages. direct_search reads the text out of the PDF itself, page
 * by page. hit_boxes turns character ranges into quads by walking the joined text of the runs.
 * Offsets count UTF-16 units, as ICU strings do.
 */
#include "text/page_search.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "core/log.h"
#include "core/utf8.h"
#include "pdf/pdf_document.h"
#include "pdf/pdf_page.h"
#include "pdf/text_runs.h"
#include "text/document_index.h"
#include "text/page_text_extraction.h"
#include "text/search_index.h"
#include "text/text_cache.h"
#include "text/unicode.h"

namespace kelvra::text {

namespace {

constexpr int32_t kContext = 100;  // characters of context each side (as the phrase search keeps)
constexpr int32_t kExcerpt = 50;   // characters each side of a hit in the PDF itself
constexpr const char* kCut = "...";

icu::UnicodeString utf16(std::string_view utf8) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
}

// The root locale keeps the result independent of the user's language; Turkish rules, for one,
// lower "I" to a dotless letter.
icu::UnicodeString lowered(icu::UnicodeString u) {
    u.toLower(icu::Locale::getRoot());
    return u;
}

std::string utf8(const icu::UnicodeString& u, int32_t start, int32_t length) {
    std::string out;
    u.tempSubString(start, length).toUTF8String(out);
    return out;
}

bool is_blank(std::string_view s) {
    for (char32_t c : core::decode_utf8(s))
        if (!is_white_space(c)) return false;
    return true;
}

// Every case-insensitive literal occurrence of `query` in `context`, not overlapping.
std::vector<std::pair<int, int>> marks_in(const icu::UnicodeString& context, const icu::UnicodeString& lower_query) {
    std::vector<std::pair<int, int>> marks;
    if (lower_query.isEmpty()) return marks;
    const icu::UnicodeString lower = lowered(context);
    // The search goes on behind each hit: "aa" in "aaaa" gives 0 to 2 and 2 to 4.
    for (int32_t at = lower.indexOf(lower_query); at >= 0; at = lower.indexOf(lower_query, at + lower_query.length()))
        marks.emplace_back(at, at + lower_query.length());
    return marks;
}

// The hit [start, end) of `page` with its context and the excerpts either side.
SearchHit context_hit(int pageNumber, const icu::UnicodeString& page, int32_t start, int32_t end,
                      const icu::UnicodeString& lower_query) {
    const int32_t length = page.length();
    // Lower-casing can change a text's length, so offsets found in the lowered text may pass the
    // end of the original. start is clamped first because it is the lower bound for end.
    start = std::clamp(start, 0, length);
    end = std::clamp(end, start, length);
    // For a hit from 130 to 135 on a page of 200 units, the context runs from 30 to 200.
    const int32_t from = std::max(0, start - kContext), to = std::min(length, end + kContext);
    SearchHit hit;
    hit.pageNumber = pageNumber;
    hit.charStart = start;
    hit.charEnd = end;
    hit.text = utf8(page, start, end - start);
    hit.before = utf8(page, from, start - from);
    hit.after = utf8(page, end, to - end);
    hit.context = hit.before + hit.text + hit.after;
    // The marks cover every occurrence in the context, not just this hit, and count from the start
    // of the context.
    hit.contextMarks = marks_in(page.tempSubString(from, to - from), lower_query);
    return hit;
}

// A page's items joined by one blank, white space collapsed, trimmed.
icu::UnicodeString direct_page_text(const std::vector<pdf::TextRun>& runs) {
    std::string joined;
    for (const auto& run : runs) {
        if (!joined.empty()) joined.push_back(' ');
        joined += run.str;
    }
    std::string out;
    bool space = false;
    for (char32_t c : core::decode_utf8(joined)) {
        if (is_white_space(c)) {
            // White space only sets a flag; the blank is written when the next character arrives.
            // Leading and trailing white space thus vanish: "  a  b " becomes "a b".
            space = !out.empty();
            continue;
        }
        if (space) out.push_back(' ');
        space = false;
        core::append_utf8(out, c);
    }
    return utf16(out);
}

}  // namespace

std::vector<SearchHit> substring_search(const std::vector<PageText>& pages, const std::string& query) {
    std::vector<SearchHit> hits;
    const icu::UnicodeString q = lowered(utf16(query));
    if (q.isEmpty()) return hits;
    for (const auto& page : pages) {
        const icu::UnicodeString text = utf16(page.content);
        const icu::UnicodeString lower = lowered(text);
        // Moves on by one unit, so overlapping occurrences are separate hits: "aa" in "aaa" is
        // found at 0 and 1.
        for (int32_t at = lower.indexOf(q); at >= 0; at = lower.indexOf(q, at + 1))
            hits.push_back(context_hit(page.pageNumber, text, at, at + q.length(), q));
    }
    return hits;
}

DocumentSearch search_document(IndexStore& index, TextCache& cache, const std::string& fileHash,
                               const std::string& query) {
    DocumentSearch out;
    if (is_blank(query)) return out;
    const icu::UnicodeString lower_query = lowered(utf16(query));
    // Hits can only come from an index: when the phrase search finds some, the document is
    // indexed and the check (a count over its pages) is not needed.
    std::vector<PhraseMatch> matches = searchPhrase(index, fileHash, query);
    out.indexed = !matches.empty();
    if (!out.indexed) {
        try {
            // had_index tells an indexed document without a match from one indexed just now; only
            // the second is worth another phrase search.
            const bool had_index = isDocumentIndexed(index, fileHash);
            out.indexed = had_index || ensure_document_indexed(index, cache, fileHash);
            if (out.indexed && !had_index) matches = searchPhrase(index, fileHash, query);
        } catch (const std::exception& e) {
            // If the check or the build throws, indexed is still false and the substring search
            // below takes over.
            core::log_tagged("search", std::string("Failed to build the search index: ") + e.what());
        }
    }
    // The result stays marked as not indexed even when this search over the cached texts finds
    // hits.
    if (!out.indexed) {
        auto doc = cache.getCachedDocument(fileHash);
        if (doc && doc->pageTexts) out.hits = substring_search(*doc->pageTexts, query);
        return out;
    }
    // The phrase search's context is the page text from 100 characters before the hit to 100
    // after it: the excerpts are cut from it, without reading the page texts again.
    for (const auto& m : matches) {
        const icu::UnicodeString context = utf16(m.context);
        // Recomputes where the context starts on the page, to turn page offsets into context
        // offsets. A hit at 250 has from 150 and lies at 100 in its context; a hit at 40 has from
        // 0 and lies at 40. kContext must therefore equal the width the phrase search uses.
        const int32_t from = std::max(0, m.charStart - kContext);
        SearchHit hit = context_hit(m.pageNumber, context, m.charStart - from, m.charEnd - from, lower_query);
        // context_hit filled in offsets within the context; callers get offsets within the page.
        hit.charStart = m.charStart;
        hit.charEnd = m.charEnd;
        out.hits.push_back(std::move(hit));
    }
    return out;
}

std::vector<SearchHit> direct_search(const pdf::PdfDocument& doc, const std::string& query, bool match_case) {
    std::vector<SearchHit> hits;
    icu::UnicodeString q = utf16(query);
    if (!match_case) q = lowered(q);
    if (q.isEmpty()) return hits;
    for (int index = 0; index < doc.page_count(); ++index) {
        icu::UnicodeString text;
        // A page that cannot be read is logged and skipped, and the remaining pages are still
        // searched.
        try {
            pdf::PdfPage page(doc, index);
            text = direct_page_text(pdf::text_runs(page));
        } catch (const std::exception& e) {
            core::log_tagged("search", "PDF search skipped page " + std::to_string(index + 1) + ": " + e.what());
            continue;
        }
        // Only the comparison uses the lowered copy. The excerpts below are cut from text, so they
        // keep the page's own letter case.
        const icu::UnicodeString haystack = match_case ? text : lowered(text);
        for (int32_t at = haystack.indexOf(q); at >= 0; at = haystack.indexOf(q, at + q.length())) {
            const int32_t end = std::min(text.length(), at + q.length());
            const int32_t from = std::max(0, at - kExcerpt), to = std::min(text.length(), end + kExcerpt);
            SearchHit hit;
            hit.pageNumber = index + 1;
            hit.charStart = at;
            hit.charEnd = end;
            hit.text = utf8(text, at, end - at);
            // Dots appear only where text was cut off: a hit at 80 starts its excerpt at 30 and
            // gets them, a hit at 30 starts at 0 and does not.
            hit.before = (from > 0 ? kCut : "") + utf8(text, from, at - from);
            hit.after = utf8(text, end, to - end) + (to < text.length() ? kCut : "");
            hits.push_back(std::move(hit));
        }
    }
    return hits;
}

namespace {

// Walks text by code point, with unit as the UTF-16 position and k as the index into sources,
// which must hold one entry per code point. Neighbouring glyphs of one run are gathered between
// first and last until flush writes them as one quad.
std::vector<Quad> boxes_in(const std::vector<pdf::TextRun>& runs, const std::string& text,
                           const std::vector<RunCharSource>& sources, int charStart, int charEnd) {
    // Offsets count UTF-16 units of the lower-cased text; lower-casing keeps each character's
    // length in all but a handful of letters (U+0130), so the page's own characters are counted.
    std::vector<Quad> quads;
    const pdf::GlyphBox* first = nullptr;
    const pdf::GlyphBox* last = nullptr;
    RunCharSource previous;
    auto flush = [&] {
        // The quad's first and fourth points come from the first glyph, the second and third from
        // the last, so one box spans them all. With no glyph gathered nothing is written.
        if (first)
            quads.push_back({first->quad[0], first->quad[1], last->quad[2], last->quad[3], last->quad[4],
                             last->quad[5], first->quad[6], first->quad[7]});
        first = last = nullptr;
    };
    int unit = 0;
    std::size_t k = 0;
    for (std::size_t i = 0; i < text.size() && unit < charEnd; ++k) {
        const char32_t c = core::next_code_point(text, i);
        const int units = static_cast<int>(core::utf16_units(c));
        // The range is half-open: 3 to 5 takes units 3 and 4. A character of two units that is
        // only partly in the range counts as inside.
        const bool inside = unit + units > charStart;
        unit += units;
        if (!inside) continue;
        const RunCharSource s = sources[k];
        // The tests for negative values must come first, since run is used as an index right after
        // them.
        if (s.run < 0 || s.index < 0 ||
            static_cast<std::size_t>(s.index) >= runs[static_cast<std::size_t>(s.run)].glyphs.size()) {
            flush();  // a joining blank: the next run's characters get their own box
            continue;
        }
        // A change of run or a step backwards starts a new box; characters sharing one glyph index
        // stay in the same box.
        if (first && (s.run != previous.run || s.index < previous.index)) flush();
        const auto& glyphs = runs[static_cast<std::size_t>(s.run)].glyphs;
        if (!first) first = &glyphs[static_cast<std::size_t>(s.index)];
        last = &glyphs[static_cast<std::size_t>(s.index)];
        previous = s;
    }
    // Closes the last box, which has no later character to trigger it.
    flush();
    return quads;
}

}  // namespace

std::vector<Quad> hit_boxes(const std::vector<pdf::TextRun>& runs, int charStart, int charEnd) {
    // One range gives exactly one list, so front() is valid even when that list is empty.
    return hit_boxes(runs, {{charStart, charEnd}}).front();
}

std::vector<std::vector<Quad>> hit_boxes(const std::vector<pdf::TextRun>& runs,
                                         const std::vector<std::pair<int, int>>& ranges) {
    std::vector<RunCharSource> sources;
    // The text is joined once for all ranges. The result has one list per range, in the same
    // order, empty where the range meets no glyph.
    const std::string text = join_run_texts(runs, &sources);
    std::vector<std::vector<Quad>> out;
    out.reserve(ranges.size());
    for (const auto& [start, end] : ranges) out.push_back(boxes_in(runs, text, sources, start, end));
    return out;
}

// nlohmann::json finds this function by its name and the namespace of SearchHit when a hit is
// converted.
void to_json(nlohmann::json& j, const SearchHit& hit) {
    j = {{"pageNumber", hit.pageNumber}, {"text", hit.text},     {"charStart", hit.charStart},
         {"charEnd", hit.charEnd},       {"context", hit.context}, {"before", hit.before},
         {"after", hit.after},           {"contextMarks", hit.contextMarks}};
}

}  // namespace kelvra::text
