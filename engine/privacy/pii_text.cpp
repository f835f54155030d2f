/*
 * Makes the text of PDF pages searchable and turns hits back into rectangles. extractTextPositions
 * reads the runs of each page, and positioned_page_text joins them into fullText with a charMap
 * entry for every character. find_value and find_value_stripped compare simplified copies of page
 * and value but return ranges of fullText, because each simplifying step records which source
 * characters a result stands for. range_rects then follows charMap from such a range to the runs
 * and their glyph boxes. fullText and charMap must keep the same length, or hits would land on the
 * wrong runs.
 */
#include "privacy/pii_text.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/log.h"
#include "core/utf8.h"
#include "pdf/pdf_document.h"
#include "pdf/pdf_page.h"
#include "text/unicode.h"

namespace kelvra::privacy {

namespace {

// A run's height when the run reports none.
constexpr double kFallbackHeight = 12;
// Rectangles are grown by this much on every side once merged.
constexpr double kRectPadding = 1;

// u_tolower maps one character to one character, so lowering leaves the from and to lists aligned
// with the text.
char32_t lower(char32_t c) { return static_cast<char32_t>(u_tolower(static_cast<UChar32>(c))); }

// The one-for-one replacements made after NFKC.
char32_t straightened(char32_t c) {
    // NFKC leaves curly quotes and long dashes as they are, so they are replaced here. Each case
    // gives exactly one character, which keeps the position lists valid.
    switch (c) {
        case U'\u2018':
        case U'\u2019': return U'\'';
        case U'\u201C':
        case U'\u201D': return U'"';
        case U'\u2013':
        case U'\u2014': return U'-';
        case U'\u00A0': return U' ';
        default: return c;
    }
}

// `text` whose character i stands for the source range [from[i], to[i]) of `base`'s source.
MappedText through(const MappedText& base, const MappedText& next) {
    MappedText out;
    out.text = next.text;
    out.from.reserve(next.text.size());
    out.to.reserve(next.text.size());
    for (std::size_t i = 0; i < next.text.size(); ++i) {
        out.from.push_back(base.from[static_cast<std::size_t>(next.from[i])]);
        // `to` is exclusive, so the last base character covered is next.to[i] - 1, and its own end
        // is the end wanted. This needs every range in `next` to be non-empty and inside `base`.
        out.to.push_back(base.to[static_cast<std::size_t>(next.to[i]) - 1]);
    }
    return out;
}

// Gives plain text the position lists that collapseWhitespace reads through `base`; without them
// those lookups would run past empty vectors.
MappedText identity(std::u32string_view text) {
    MappedText m;
    m.text.assign(text);
    for (std::size_t i = 0; i < text.size(); ++i) {
        m.from.push_back(static_cast<int>(i));
        m.to.push_back(static_cast<int>(i) + 1);
    }
    return m;
}

MappedText lowered(MappedText m) {
    for (char32_t& c : m.text) c = lower(c);
    return m;
}

MappedText match_text(std::u32string_view text) {
    const MappedText normal = normalizeForMatch(text);
    return lowered(through(normal, collapseWhitespace(normal)));
}

bool is_ascii_word(char32_t c) {
    return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9') || c == U'_';
}

// Lower-cased, only ASCII word characters and white space (each run of it one space) kept.
MappedText stripped(std::u32string_view text) {
    MappedText out;
    bool in_space = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char32_t c = lower(text[i]);
        const bool space = text::is_white_space(c);
        // Dropped characters leave in_space unchanged, so "a - b" becomes "a b" with one space.
        // "(555) 123-4567" and "555 123-4567" both become "555 1234567".
        if (!space && !is_ascii_word(c)) continue;
        if (space && in_space) continue;
        in_space = space;
        out.text.push_back(space ? U' ' : c);
        out.from.push_back(static_cast<int>(i));
        out.to.push_back(static_cast<int>(i) + 1);
    }
    return out;
}

std::vector<std::pair<std::size_t, std::size_t>> occurrences(const MappedText& haystack, const std::u32string& needle) {
    std::vector<std::pair<std::size_t, std::size_t>> hits;
    // An empty needle would match without moving forward, and the loop would not end.
    if (needle.empty()) return hits;
    // The search resumes behind each hit, so hits do not overlap. The range runs from the start of
    // the first character's source to the end of the last one's, which takes in whatever was
    // dropped or collapsed between them.
    for (std::size_t at = haystack.text.find(needle); at != std::u32string::npos;
         at = haystack.text.find(needle, at + needle.size()))
        hits.emplace_back(static_cast<std::size_t>(haystack.from[at]),
                          static_cast<std::size_t>(haystack.to[at + needle.size() - 1]));
    return hits;
}

struct Bounds {
    // Starts inside out, so the first point added sets all four sides and empty() holds until
    // then. x0 must be declared first, as the other members are initialised from it.
    double x0 = std::numeric_limits<double>::infinity(), y0 = x0;
    double x1 = -x0, y1 = -x0;
    void add(double x, double y) {
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x);
        y1 = std::max(y1, y);
    }
    bool empty() const { return !(x1 >= x0 && y1 >= y0); }
};

// The box of characters [first, last] of one run; `last` may be one past its text (the separator
// after it), which adds one average character's advance along the text direction.
PdfRect item_rect(const PositionedTextItem& item, int first, int last) {
    const pdf::TextRun& run = item.run;
    const int count = static_cast<int>(run.glyphs.size());
    if (count == 0) {
        // No glyph boxes: the run's advance shared out evenly, baseline up to its height.
        const int n = static_cast<int>(core::code_point_count(run.str));
        // With a width of 60 over 12 characters each gets 5, so characters 2 to 4 start 10 to the
        // right of the run and are 15 wide.
        const double w = n > 0 ? run.width / n : 0;
        return {run.x + first * w, run.y, (last - first + 1) * w, item.height};
    }
    Bounds b;
    // Both ends are held to the last glyph, since an offset can point at the separator or past a
    // glyph list shorter than the text.
    const int end = std::min(last, count - 1);
    for (int i = std::min(first, count - 1); i <= end; ++i) {
        const auto& q = run.glyphs[static_cast<std::size_t>(i)].quad;
        for (int k = 0; k < 8; k += 2) b.add(q[static_cast<std::size_t>(k)], q[static_cast<std::size_t>(k) + 1]);
    }
    // The first two transform entries give the text direction; scaled to length 1 and multiplied
    // by the average advance, they shift a copy of the last glyph's box. This covers the gap after
    // the run for rotated text too. A zero direction is skipped to avoid dividing by zero.
    if (last >= count) {
        const double a = run.transform[0], c = run.transform[1];
        const double norm = std::hypot(a, c);
        if (norm > 0) {
            const double step = run.width / count;
            const auto& q = run.glyphs.back().quad;
            for (int k = 0; k < 8; k += 2)
                b.add(q[static_cast<std::size_t>(k)] + a / norm * step, q[static_cast<std::size_t>(k) + 1] + c / norm * step);
        }
    }
    if (b.empty()) return {};
    return {b.x0, b.y0, b.x1 - b.x0, b.y1 - b.y0};
}

}  // namespace

PositionedPageText positioned_page_text(int pageNumber, std::vector<pdf::TextRun> runs, double pageWidth,
                                        double pageHeight) {
    PositionedPageText page;
    page.pageNumber = pageNumber;
    page.pageWidth = pageWidth;
    page.pageHeight = pageHeight;
    for (pdf::TextRun& run : runs) {
        if (run.str.empty()) continue;
        PositionedTextItem item;
        // Takes the first positive height among the run's own, the size of its fourth transform
        // entry and the fixed fallback, so an item's height is above zero.
        item.height = run.height > 0 ? run.height : std::abs(run.transform[3]) > 0 ? std::abs(run.transform[3]) : kFallbackHeight;
        item.run = std::move(run);
        const int index = static_cast<int>(page.items.size());
        // Read from item.run because `run` has just been moved from.
        const std::u32string text = core::decode_utf8(item.run.str);
        for (std::size_t k = 0; k < text.size(); ++k) {
            page.fullText.push_back(text[k]);
            page.charMap.push_back({index, static_cast<int>(k)});
        }
        // Every run is followed by one separator, whose offset is one past the run's text. Runs
        // "John" and "Smith" on one line give "John Smith ", with index 4 mapped to run 0, offset
        // 4.
        page.fullText.push_back(item.run.hasEOL ? U'\n' : U' ');
        page.charMap.push_back({index, static_cast<int>(text.size())});
        page.items.push_back(std::move(item));
    }
    return page;
}

std::vector<PositionedPageText> extractTextPositions(const pdf::PdfDocument& doc) {
    std::vector<PositionedPageText> pages;
    const std::vector<pdf::PageInfo> infos = doc.page_infos();
    for (int i = 0; i < doc.page_count(); ++i) {
        std::vector<pdf::TextRun> runs;
        try {
            pdf::PdfPage page(doc, i);
            runs = pdf::text_runs(page, pdf::RunDetail::GlyphBoxes);
        } catch (const std::exception& e) {
            // A page that fails is logged and still added below without text, so the list keeps
            // one entry per page and the numbering holds.
            core::log_tagged("pii", "Page " + std::to_string(i + 1) + " has no readable text: " + e.what());
        }
        const pdf::PageInfo info = static_cast<std::size_t>(i) < infos.size() ? infos[static_cast<std::size_t>(i)] : pdf::PageInfo{};
        pages.push_back(positioned_page_text(i + 1, std::move(runs), info.width, info.height));
    }
    return pages;
}

MappedText normalizeForMatch(std::u32string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
    MappedText out;
    // Normalised one segment at a time (a segment starts where NFKC has a boundary), so every
    // character of the result knows which source characters it came from, ligatures included.
    std::size_t start = 0;
    // Every character of a normalised segment gets the segment's whole source range. "e" followed
    // by a combining acute becomes one character covering both, so a hit on it marks the two
    // source characters.
    auto flush = [&](std::size_t end) {
        if (end <= start) return;
        icu::UnicodeString segment;
        for (std::size_t i = start; i < end; ++i) segment.append(static_cast<UChar32>(text[i]));
        icu::UnicodeString normal = segment;
        if (nfkc) {
            UErrorCode s = U_ZERO_ERROR;
            normal = nfkc->normalize(segment, s);
            if (U_FAILURE(s)) normal = segment;
        }
        // UnicodeString holds UTF-16, so moveIndex32 is needed to step over a surrogate pair as
        // one character.
        for (int32_t k = 0; k < normal.length(); k = normal.moveIndex32(k, 1)) {
            out.text.push_back(straightened(static_cast<char32_t>(normal.char32At(k))));
            out.from.push_back(static_cast<int>(start));
            out.to.push_back(static_cast<int>(end));
        }
        start = end;
    };
    // Without a normaliser each character forms its own segment and passes through unchanged
    // except for the replacements. The flush after the loop writes the last segment, which no
    // later boundary closes.
    for (std::size_t i = 0; i < text.size(); ++i)
        if (i > start && (!nfkc || nfkc->hasBoundaryBefore(static_cast<UChar32>(text[i])))) flush(i);
    flush(text.size());
    return out;
}

std::string normalizeForMatch(std::string_view utf8) { return core::encode_utf8(normalizeForMatch(core::decode_utf8(utf8)).text); }

MappedText collapseWhitespace(const MappedText& text) {
    MappedText out;
    bool in_space = false;
    for (std::size_t i = 0; i < text.text.size(); ++i) {
        const bool space = text::is_white_space(text.text[i]);
        if (space && in_space) continue;
        in_space = space;
        out.text.push_back(space ? U' ' : text.text[i]);
        // These positions index the text passed in, not its source, so `through` translates them
        // before the result is returned.
        out.from.push_back(static_cast<int>(i));
        out.to.push_back(static_cast<int>(i) + 1);
    }
    return through(text, out);
}

std::string collapseWhitespace(std::string_view utf8) {
    return core::encode_utf8(collapseWhitespace(identity(core::decode_utf8(utf8))).text);
}

std::vector<PdfRect> mergeLineRects(std::vector<PdfRect> rects) {
    // Sorts from the top of the page down, then left to right, so rectangles of one line end up
    // next to each other. Heights are compared exactly here because a tolerance would not give
    // std::stable_sort a consistent order.
    std::stable_sort(rects.begin(), rects.end(), [](const PdfRect& a, const PdfRect& b) {
        return a.y != b.y ? a.y > b.y : a.x < b.x;
    });
    std::vector<PdfRect> merged;
    for (const PdfRect& r : rects) {
        if (!merged.empty()) {
            PdfRect& current = merged.back();
            // Rectangles share a line when their lower edges differ by at most half the larger
            // height: at height 10, y 700 and 696 merge, 700 and 690 do not. The merged box also
            // covers the gap between them.
            if (std::abs(current.y - r.y) <= std::max(current.height, r.height) / 2) {
                const double x0 = std::min(current.x, r.x);
                const double x1 = std::max(current.x + current.width, r.x + r.width);
                current = {x0, std::min(current.y, r.y), x1 - x0, std::max(current.height, r.height)};
                continue;
            }
        }
        merged.push_back(r);
    }
    // Padding comes after merging, so it does not influence which rectangles count as one line and
    // is added once per line.
    for (PdfRect& r : merged)
        r = {r.x - kRectPadding, r.y - kRectPadding, r.width + 2 * kRectPadding, r.height + 2 * kRectPadding};
    return merged;
}

std::vector<PdfRect> range_rects(const PositionedPageText& page, std::size_t begin, std::size_t end) {
    struct Span {
        int item, first, last;
    };
    std::vector<Span> spans;  // in the order the runs are first met
    end = std::min(end, page.charMap.size());
    for (std::size_t i = begin; i < end; ++i) {
        const CharRef ref = page.charMap[i];
        if (!(page.items[static_cast<std::size_t>(ref.itemIndex)].run.width > 0)) continue;
        auto it = std::find_if(spans.begin(), spans.end(), [&](const Span& s) { return s.item == ref.itemIndex; });
        // One span per run, widened to the lowest and highest offset met. A hit on "John Smith"
        // over two runs gives offsets 0 to 4 in both; in the first run 4 is the separator, so its
        // box reaches across the gap.
        if (it == spans.end())
            spans.push_back({ref.itemIndex, ref.charOffset, ref.charOffset});
        else
            *it = {it->item, std::min(it->first, ref.charOffset), std::max(it->last, ref.charOffset)};
    }
    std::vector<PdfRect> rects;
    for (const Span& s : spans) {
        const PdfRect r = item_rect(page.items[static_cast<std::size_t>(s.item)], s.first, s.last);
        // Drops boxes without area, including the empty one item_rect returns when it has no
        // points; a hit left with none yields an empty list.
        if (r.width > 0 && r.height > 0) rects.push_back(r);
    }
    return mergeLineRects(std::move(rects));
}

std::vector<std::pair<std::size_t, std::size_t>> find_value(const PositionedPageText& page, std::string_view value) {
    const std::u32string needle = match_text(core::decode_utf8(value)).text;
    // A value of white space alone would be found between any two words.
    if (needle.find_first_not_of(U' ') == std::u32string::npos) return {};
    return occurrences(match_text(page.fullText), needle);
}

std::vector<std::pair<std::size_t, std::size_t>> find_value_stripped(const PositionedPageText& page,
                                                                     std::string_view value) {
    // A mark removed at either end can leave a space behind, as "Smith -" becomes "smith ", and
    // that space would then have to occur on the page as well.
    std::u32string needle = stripped(core::decode_utf8(value)).text;
    while (!needle.empty() && needle.front() == U' ') needle.erase(needle.begin());
    while (!needle.empty() && needle.back() == U' ') needle.pop_back();
    // A value with no ASCII letters, digits or underscores leaves an empty needle here, for which
    // occurrences returns no hits.
    return occurrences(stripped(page.fullText), needle);
}

}  // namespace kelvra::privacy
