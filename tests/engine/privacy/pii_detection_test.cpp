// Finding personal information: where found values lie on the page, how the page text is cut
// into detector requests and their answers merged, and how values are grouped for review.
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>

#include "core/utf8.h"
#include "engine/ai/ai_fixture.h"
#include "pdf/pdf_document.h"
#include "privacy/pii_review.h"
#include "privacy/pii_scan.h"
#include "support/pdf_builder.h"

namespace kelvra::privacy {
namespace {

using nlohmann::json;

// The document is destroyed on return, so the tests work on the extracted positions alone. Pages
// are numbered from 1 in the order of spec.
std::vector<PositionedPageText> pages_of(const std::vector<test::PageSpec>& spec) {
    const pdf::PdfDocument doc(std::make_shared<const core::Bytes>(test::build_pdf(spec)));
    return extractTextPositions(doc);
}

std::vector<PositionedPageText> one_page(std::vector<test::TextLine> lines) {
    test::PageSpec page;
    page.lines = std::move(lines);
    return pages_of({page});
}

// Skips the PDF and makes a page from a single run. The width is 100 whatever the text, so the
// positions mean nothing and the result suits tests that look at text, hit counts or page numbers.
PositionedPageText text_page(int number, const std::string& text) {
    pdf::TextRun run;
    run.str = text;
    run.width = 100;
    run.height = 12;
    return positioned_page_text(number, {run}, 612, 792);
}

// Edges count as inside. The rectangle's x and y are its lower left corner, as y grows upwards in
// PDF user space.
bool covers(const PdfRect& r, double x, double y) { return x >= r.x && x <= r.x + r.width && y >= r.y && y <= r.y + r.height; }

TEST(PiiLocate, MergesRectanglesLineByLine) {
    struct Case {
        const char* what;
        std::vector<PdfRect> in;
        std::vector<PdfRect> out;
    };
    // Padding is 1 on each side, so 10, 100, 20, 12 becomes 9, 99, 22, 14. In the second row the
    // inputs arrive right to left and span x 10 to 60, giving width 50 + 2 = 52. In the third the
    // baselines differ by 6, exactly half of the taller height 12, which still joins; the result
    // takes the lower y, 94 - 1, and the taller height, 12 + 2. A difference of 20 in the fourth
    // starts a new line.
    const Case cases[] = {
        {"one rectangle is padded", {{10, 100, 20, 12}}, {{9, 99, 22, 14}}},
        {"same baseline joins, gap included", {{50, 100, 10, 12}, {10, 100, 20, 12}}, {{9, 99, 52, 14}}},
        {"a shift within half the taller height joins at the lower y",
         {{10, 100, 20, 12}, {40, 94, 10, 10}}, {{9, 93, 42, 14}}},
        {"a shift past half the height is a new line, top line first",
         {{10, 80, 20, 12}, {10, 100, 20, 12}}, {{9, 99, 22, 14}, {9, 79, 22, 14}}},
        {"nothing in, nothing out", {}, {}},
    };
    for (const Case& c : cases) {
        const auto got = mergeLineRects(c.in);
        // The loop below indexes both lists, so a wrong count has to end the test here.
        ASSERT_EQ(got.size(), c.out.size()) << c.what;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_DOUBLE_EQ(got[i].x, c.out[i].x) << c.what;
            EXPECT_DOUBLE_EQ(got[i].y, c.out[i].y) << c.what;
            EXPECT_DOUBLE_EQ(got[i].width, c.out[i].width) << c.what;
            EXPECT_DOUBLE_EQ(got[i].height, c.out[i].height) << c.what;
        }
    }
}

TEST(PiiLocate, NormalisedValuesMatchThePageText) {
    struct Case {
        const char* page;
        const char* value;
        std::size_t hits;
    };
    // Whitespace, case, quotation marks, dashes and ligatures may differ between page and value.
    // In the "Griff" row the single ligature character stands for three letters and the hit uses
    // two of them. "aaaa" holds "aa" at three offsets, but the search goes on after the end of a
    // hit, so it counts 2.
    const Case cases[] = {
        {"Jane  Doe signed", "Jane Doe", 1},                 // two spaces in the page
        {"Jane\nDoe signed", "jane doe", 1},                 // a line break, other case
        {"O\u2019Brien", "O'Brien", 1},                      // right single quotation mark
        {"call 555\u20130100", "555-0100", 1},                // en dash
        {"Gri\uFB03n lives here", "Griffin", 1},              // ffi ligature
        {"Gri\uFB03n lives here", "Griff", 1},                // a hit ending inside the ligature
        {"a@b.c then a@b.c", "a@b.c", 2},                    // every occurrence, not overlapping
        {"aaaa", "aa", 2},
        {"nothing here", "   ", 0},                          // blank values are never searched
        {"Jane Doe", "Jane Doe Smith", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(find_value(text_page(1, c.page), c.value).size(), c.hits) << c.page << " / " << c.value;
    // One character can become several, as the fi ligature does here, so offsets in the normalised
    // text are not offsets in the page text.
    EXPECT_EQ(normalizeForMatch(std::string("\uFB01le \u201Cx\u201D\u00A0\u2014")), "file \"x\" -");
    // A stretch of whitespace shrinks to one blank, also at the ends: nothing is trimmed.
    EXPECT_EQ(collapseWhitespace(std::string("\t a \n\n b ")), " a b ");
}

TEST(PiiLocate, LooserSearchOnlyWhenTheExactOneFindsNothing) {
    struct Case {
        const char* page;
        const char* value;
        bool located;
    };
    // In the first row the page lacks the opening bracket, so the exact search fails and the
    // looser one, without punctuation, succeeds. In the second the page's number closes up to
    // 123456 while the value keeps its blanks, so the two still differ. "?!" is all punctuation
    // and leaves an empty value, which must not match.
    const Case cases[] = {
        {"Ref 12-34-56) end", "(12-34-56)", true},   // punctuation the page lacks is ignored
        {"Account: 12-34-56", "12 34 56", false},    // but the hyphens are gone, not blanks
        {"Mail: jane@doe.org", "<jane@doe.org>", true},
        {"nothing", "?!", false},                    // nothing left to look for
    };
    for (const Case& c : cases) {
        const auto matches = locateEntities({{"OTHER", c.value, "", 1, 0.8}}, one_page({{72, 700, 12, c.page}}));
        // An entity that is not found still yields a match, marked as not located, so element 0
        // has to exist in the false rows too.
        ASSERT_FALSE(matches.empty());
        EXPECT_EQ(matches[0].located, c.located) << c.value;
    }
}

TEST(PiiLocate, EveryOccurrenceOnEveryPageIsItsOwnMatch) {
    // Index 1 is page 2 and index 6 is page 7; the pages between them stay empty.
    std::vector<test::PageSpec> spec(7);
    spec[1].lines.push_back({72, 700, 12, "Write to jane@doe.org today"});
    spec[6].lines.push_back({72, 500, 12, "jane@doe.org and again jane@doe.org"});
    const auto matches = locateEntities({{"EMAIL", "jane@doe.org", "[EMAIL]", 2, 0.9}, {"NAME", "Nobody", "", 4, 0.5}},
                                        pages_of(spec));
    // One hit on page 2, two on page 7 and one placeholder for the name that is nowhere. The
    // detector reported the address for page 2 only, so the page 7 hits show that its page number
    // does not limit the search.
    ASSERT_EQ(matches.size(), 4u);
    EXPECT_EQ(matches[0].page, 2);
    EXPECT_EQ(matches[1].page, 7);
    EXPECT_EQ(matches[2].page, 7);
    // Hits on one line come in reading order, left to right.
    EXPECT_LT(matches[1].rects[0].x, matches[2].rects[0].x);
    EXPECT_FALSE(matches[3].located);  // found nowhere: one match on the detector's page
    EXPECT_EQ(matches[3].page, 4);
    EXPECT_TRUE(matches[3].rects.empty());
}

TEST(PiiLocate, RectanglesCoverTheValueAcrossRunsAndLines) {
    // Two runs on one line (a font change), and a value wrapping onto the next line.
    const auto pages = one_page({{72, 700, 12, "Jane"},
                                 {101, 700, 12, "Doe", true},
                                 {300, 700, 12, "Contact Mary"},
                                 {300, 686, 12, "Major today"}});
    // "Jane" is 26 wide and ends at x = 98, and "Doe" starts at 101 in another font. The gap of 3
    // has to read as a space for the value to match, and the two pieces have to merge into one
    // rectangle.
    const auto split = locateEntities({{"NAME", "Jane Doe", "", 1, 0.9}}, pages);
    ASSERT_EQ(split.size(), 1u);
    ASSERT_EQ(split[0].rects.size(), 1u);
    const PdfRect r = split[0].rects[0];
    EXPECT_TRUE(covers(r, 73, 701));   // J
    EXPECT_TRUE(covers(r, 98, 701));   // the gap between the runs
    EXPECT_TRUE(covers(r, 120, 701));  // the end of "Doe"
    EXPECT_TRUE(covers(r, 75, 698));   // the descender cell below the baseline
    // "Doe" ends near 124, so 140 leaves room for padding but not for a box running on towards the
    // second column at 300.
    EXPECT_LT(r.x + r.width, 140);
    EXPECT_FALSE(covers(r, 300, 701));

    const auto wrapped = locateEntities({{"NAME", "Mary Major", "", 1, 0.9}}, pages);
    ASSERT_EQ(wrapped.size(), 1u);
    // The baselines are 14 apart, more than half the 12 pt height, so the two parts of the name
    // stay separate rectangles.
    ASSERT_EQ(wrapped[0].rects.size(), 2u);
    EXPECT_GT(wrapped[0].rects[0].y, wrapped[0].rects[1].y);  // top line first
    // "Contact " is 44.7 wide, so "Mary" starts near 344.7; a box that took in the whole run would
    // start near 300.
    EXPECT_GT(wrapped[0].rects[0].x, 340);                    // "Mary", not "Contact"
    EXPECT_TRUE(covers(wrapped[0].rects[1], 301, 687));
    // "Major" ends near 330, while a box that also held "today" would reach about 363.
    EXPECT_LT(wrapped[0].rects[1].x + wrapped[0].rects[1].width, 340);  // "Major", not "today"
}

TEST(PiiLocate, RotatedAndCroppedPagesGiveUserSpaceRectangles) {
    test::PageSpec page;
    // Rotation, a media box off the origin and a crop box inside it would each move the rectangle
    // if the result were in the view's frame. The checks below use the coordinates the line was
    // drawn at, 200 and 600, without any correction.
    page.rotate = 90;
    page.media_box = {100, 50, 712, 842};
    page.crop_box = {136, 86, 676, 806};
    page.lines.push_back({200, 600, 14, "SSN 123-45-6789"});
    const auto matches = locateEntities({{"SSN", "123-45-6789", "", 1, 0.99}}, pages_of({page}));
    ASSERT_EQ(matches.size(), 1u);
    ASSERT_TRUE(matches[0].located);
    ASSERT_EQ(matches[0].rects.size(), 1u);
    const PdfRect r = matches[0].rects[0];
    // "SSN " is 32.7 wide at 14 pt, so the number starts near 232.7 and runs to about 312. That is
    // why 240 and 300 have to be covered.
    EXPECT_GT(r.x, 225);  // after "SSN "
    EXPECT_TRUE(covers(r, 240, 605));
    EXPECT_TRUE(covers(r, 300, 605));
    // The top edge is the baseline, plus 0.8 of the font size, plus the padding of 1: 600 + 11.2 +
    // 1 = 612.2.
    EXPECT_NEAR(r.y + r.height, 600 + 0.8 * 14 + 1, 1);
}

TEST(PiiScanChunks, PagesAreCutIntoAtMostTwentyChunks) {
    auto pages_with_text = [](int count) {
        std::vector<PositionedPageText> pages;
        for (int i = 1; i <= count; ++i) pages.push_back(text_page(i, "page " + std::to_string(i)));
        return pages;
    };
    struct Case {
        int pages;
        std::size_t chunks;
        const char* last_chunk;
    };
    // Pages per chunk is the page count divided by 20, rounded up. 20 pages give one each; 21 give
    // two each, so 11 chunks with page 21 alone in the last; 45 give three each, so 15 chunks.
    // Pages within a chunk are parted by an empty line.
    const Case cases[] = {
        {3, 3, "page 3 "},
        {20, 20, "page 20 "},
        {21, 11, "page 21 "},
        {45, 15, "page 43 \n\npage 44 \n\npage 45 "},
    };
    for (const Case& c : cases) {
        const auto chunks = buildScanChunks(pages_with_text(c.pages));
        ASSERT_EQ(chunks.size(), c.chunks) << c.pages;
        EXPECT_EQ(chunks.back().text, c.last_chunk) << c.pages;
    }
    auto mixed = pages_with_text(3);
    mixed[1] = text_page(2, " \n ");
    const auto chunks = buildScanChunks(mixed);
    ASSERT_EQ(chunks.size(), 2u);  // the blank page is left out
    // Leaving out a page must not renumber the others: the second chunk still says page 3, because
    // the answers refer to real page numbers.
    EXPECT_EQ(chunks[1].page, 3);
    EXPECT_TRUE(buildScanChunks({text_page(1, "  ")}).empty());
}

TEST(PiiScanChunks, BatchesOnlyPastFourThousandCharacters) {
    // Seven chunks of 600 characters come to 4200, just past the limit. Taking one away leaves
    // 3600, and six chunks then travel together, so it is the total length and not the number of
    // chunks that triggers the split.
    std::vector<ai::ContextChunk> chunks(7, ai::ContextChunk{std::string(600, 'x'), 1});
    EXPECT_EQ(scan_batches(chunks).size(), 3u);  // 4200 characters: 3 + 3 + 1
    EXPECT_EQ(scan_batches(chunks).back().size(), 1u);
    chunks.pop_back();
    EXPECT_EQ(scan_batches(chunks).size(), 1u);  // 3600: one request
    // The arguments are the pages and then the batches; a single batch takes the singular.
    EXPECT_EQ(batch_progress(2, 1), "Scanning 2 pages in parallel (1 batch)...");
    EXPECT_EQ(batch_progress(7, 3), "Scanning 7 pages in parallel (3 batches)...");
}

TEST(PiiScanMerge, BatchAnswersMergeByValueAndPage) {
    struct Case {
        const char* what;
        std::vector<PiiScanResult> answers;
        std::string risk;
        std::vector<std::pair<std::string, double>> entities;  // value@page, confidence
    };
    // Members in a braced list are initialised left to right, so e.empty() is read before e is
    // moved from. Putting the entities ahead of hasPii would break that.
    auto answer = [](std::string risk, std::vector<PiiEntity> e) { return PiiScanResult{!e.empty(), std::move(risk), std::move(e)}; };
    // Entities are the same when value and page agree; the type plays no part, as the tie between
    // NAME and OTHER shows. The risk is the highest known level among the answers, whichever came
    // first, and a level outside the known ones, such as "bogus", does not rise above "none".
    const Case cases[] = {
        {"higher confidence wins",
         {answer("low", {{"EMAIL", "a@b", "", 1, 0.6}}), answer("high", {{"EMAIL", "a@b", "", 1, 0.9}})},
         "high",
         {{"a@b@1", 0.9}}},
        {"a tie keeps the first",
         {answer("medium", {{"NAME", "Jo", "[NAME]", 2, 0.8}}), answer("low", {{"OTHER", "Jo", "", 2, 0.8}})},
         "medium",
         {{"Jo@2", 0.8}}},
        {"other pages stay apart",
         {answer("none", {{"NAME", "Jo", "", 2, 0.8}}), answer("bogus", {{"NAME", "Jo", "", 3, 0.5}})},
         "none",
         {{"Jo@2", 0.8}, {"Jo@3", 0.5}}},
        {"an unknown level never wins", {answer("extreme", {})}, "none", {}},
    };
    for (const Case& c : cases) {
        const PiiScanResult merged = mergeScanResults(c.answers);
        EXPECT_EQ(merged.riskLevel, c.risk) << c.what;
        EXPECT_EQ(merged.hasPii, !c.entities.empty()) << c.what;
        ASSERT_EQ(merged.entities.size(), c.entities.size()) << c.what;
        for (std::size_t i = 0; i < c.entities.size(); ++i) {
            EXPECT_EQ(merged.entities[i].value + "@" + std::to_string(merged.entities[i].page), c.entities[i].first) << c.what;
            EXPECT_DOUBLE_EQ(merged.entities[i].confidence, c.entities[i].second) << c.what;
        }
    }
    // The table compares value, page and confidence but not the type, so this checks separately
    // that a tie keeps the first entity itself and not just its equal confidence.
    EXPECT_EQ(mergeScanResults({answer("medium", {{"NAME", "Jo", "", 2, 0.8}}), answer("low", {{"OTHER", "Jo", "", 2, 0.8}})})
                  .entities[0]
                  .type,
              "NAME");
}

TEST(PiiReview, OtherValuesGetASubLabel) {
    // Blanks and hyphens are ignored and the digits counted: 15 or 16 make a card, 9 a routing
    // number, and 8 or 14, on either side of that, a bank account. Seven digits are too few. The
    // reference number has ten digits, but its letters rule out a label.
    const std::pair<const char*, const char*> cases[] = {
        {"4111 1111 1111 1111", "Credit Card"}, {"4111-1111-1111-1111", "Credit Card"},
        {"411111111111111", "Credit Card"},     {"12345678901234", "Bank Account"},
        {"123456789", "Routing Number"},        {"12345678", "Bank Account"},
        {"1234567", ""},                        {"RE-2026-03-0447", ""},
        {"12 345 678", "Bank Account"},
    };
    // A value without a label gives an empty optional, which value_or turns into the empty string
    // used in the table.
    for (const auto& [value, label] : cases) EXPECT_EQ(classifyOtherValue(value).value_or(""), label) << value;
}

TEST(PiiReview, NameFragmentsGoToTheLongestNameHoldingThemAsWords) {
    using Groups = std::vector<std::pair<std::string, std::vector<std::string>>>;
    EXPECT_EQ(groupNameFragments({"Jane", "Jane Doe", "Doe"}), (Groups{{"Jane Doe", {"Jane", "Doe"}}}));
    // "Doe" is a word of both full names and goes to the longer one, "Janet Doe". "Jane" is only
    // the beginning of "Janet", not a word of it, so it goes to "Jane Doe". The groups come
    // longest name first.
    EXPECT_EQ(groupNameFragments({"Jane Doe", "Jane", "Doe", "Janet Doe"}),
              (Groups{{"Janet Doe", {"Doe"}}, {"Jane Doe", {"Jane"}}}));
    // Case is ignored in the comparison, but both names are returned as they were written.
    EXPECT_EQ(groupNameFragments({"JANE DOE", "jane"}), (Groups{{"JANE DOE", {"jane"}}}));
    // A name that holds no fragments gets no group at all.
    EXPECT_EQ(groupNameFragments({"Ann", "Annabel Lee"}), Groups{});
}

TEST(PiiReview, ValuesAreGroupedByCategoryInDisplayOrder) {
    PiiScan scan;
    // The entity list stays empty, so the groups checked below can come only from the matches.
    scan.result = {true, "high", {}};
    auto match = [](std::string type, std::string value, int page, bool located, double confidence = 0.9) {
        // The braces fill the entity first, then the match's own page, its rectangles and the
        // located flag. The rectangle's numbers are arbitrary; it is added so that located matches
        // have one, as real ones do.
        PiiMatch m{{std::move(type), std::move(value), "", page, confidence}, page, {}, located};
        if (located) m.rects.push_back({1, 2, 3, 4});
        return m;
    };
    scan.matches = {match("NAME", "Jane", 7, true),     match("EMAIL", "a@b.c", 2, true, 0.6),
                    match("NAME", "Jane Doe", 2, true), match("NAME", "Jane", 2, true),
                    match("OTHER", "123456789", 1, false), match("BADGE", "X-1", 1, true)};
    const json review = review_json(scan);
    std::vector<std::string> order;
    for (const json& g : review["groups"]) order.push_back(g["type"]);
    // The order is not that of the matches, where NAME comes first. BADGE, a type without a label
    // of its own in the known order, goes last and is not dropped.
    EXPECT_EQ(order, (std::vector<std::string>{"EMAIL", "NAME", "OTHER", "BADGE"}));
    const json& names = review["groups"][1]["values"];
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0]["value"], "Jane");
    // The two "Jane" matches become one value, and its pages are sorted although page 7 was added
    // first.
    EXPECT_EQ(names[0]["pages"], json::array({2, 7}));
    // The link is stored both ways: the fragment names its full name, and the full name lists its
    // fragments.
    EXPECT_EQ(names[0]["fragmentOf"], "Jane Doe");
    EXPECT_EQ(names[1]["fragments"], json::array({"Jane"}));
    const json& other = review["groups"][2]["values"][0];
    EXPECT_EQ(other["subLabel"], "Routing Number");
    EXPECT_FALSE(other["located"].get<bool>());
    EXPECT_EQ(review["locatedCount"], 4);
    EXPECT_EQ(review["groups"][1]["label"], "Name");
}

// --- scans against the fake AI service ---

json detector_answer(const std::string& risk, const json& entities) {
    // Wraps the detector's result in the service's success envelope, with hasPii derived from the
    // entities so that the two cannot disagree.
    return {{"ok", true}, {"data", {{"hasPii", !entities.empty()}, {"riskLevel", risk}, {"entities", entities}}}};
}

TEST(PiiScan, SmallDocumentIsOneRequestTakenAsItIs) {
    test::AiWiring w({4, std::chrono::milliseconds(0), nullptr});
    const json dup = {{"type", "EMAIL"}, {"value", "jane@doe.org"}, {"redactedValue", "[EMAIL]"}, {"page", 1}, {"confidence", 0.9}};
    w.fake.script(test::FakeAiService::kDetectPii, test::FakeReply::json(detector_answer("medium", json::array({dup, dup}))));
    const auto pages = one_page({{72, 700, 12, "Mail jane@doe.org now"}});
    std::vector<std::string> progress;
    const PiiScan scan = scan_for_pii(w.client, std::string(64, 'a'), pages, [&](const std::string& m) { progress.push_back(m); });
    ASSERT_EQ(w.fake.requests(test::FakeAiService::kDetectPii).size(), 1u);
    const json sent = w.fake.requests(test::FakeAiService::kDetectPii)[0].json_body();
    EXPECT_EQ(sent["fileHash"], std::string(64, 'a'));
    EXPECT_EQ(sent["chunks"][0]["page"], 1);
    // A single request skips the merge, which would have reduced these two to one.
    EXPECT_EQ(scan.result.entities.size(), 2u);  // duplicates stay
    // The address occurs once on the page, and both entities are located there, giving 2 * 1
    // matches. The selection below still lists the value once.
    EXPECT_EQ(scan.matches.size(), 2u);
    EXPECT_EQ(scan.selected, (std::vector<std::string>{"jane@doe.org"}));
    EXPECT_EQ(scan.expanded, (std::vector<std::string>{"EMAIL"}));
    // The message about parallel batches has to be absent when there is one request.
    EXPECT_EQ(progress, (std::vector<std::string>{"Scanning for personal information...", "Mapping PII locations in PDF..."}));
}

TEST(PiiScan, LongDocumentGoesOutInBatchesAndAnswersMerge) {
    test::AiWiring w({4, std::chrono::milliseconds(0), nullptr});
    // Sixteen lines of 36 or 37 characters make 582 a page and 4074 over seven pages, enough to
    // pass the 4000 limit. Shorter lines would turn this into a single request.
    std::vector<test::PageSpec> spec(7);
    for (int i = 0; i < 7; ++i)
        for (int line = 0; line < 16; ++line)
            spec[static_cast<std::size_t>(i)].lines.push_back(
                {72, 720.0 - line * 14, 10, "Line " + std::to_string(line) + " of page " + std::to_string(i + 1) + " Jane Doe wrote this"});
    // Each batch answers by what it was sent: the name on the batch's first page, with a
    // confidence that grows with the page, and one level of risk.
    auto by_batch = [](const test::RecordedRequest& r) {
        // The batches start at pages 1, 4 and 7, so the confidences are 0.51, 0.54 and 0.57. Each
        // answer claims page 1, which makes all three collide in the merge, and the high risk
        // comes from the middle batch, so neither the first nor the last answer alone gives the
        // expected result.
        const int first = r.json_body()["chunks"][0]["page"];
        const json e = {{"type", "NAME"}, {"value", "Jane Doe"}, {"redactedValue", "[NAME]"}, {"page", 1}, {"confidence", 0.5 + first / 100.0}};
        return test::FakeReply::json(detector_answer(first == 4 ? "high" : "low", json::array({e})));
    };
    test::FakeReply reply;
    // The reply is worked out from the request because parallel batches may arrive in any order; a
    // fixed sequence of replies could pair an answer with the wrong batch.
    reply.build = by_batch;
    w.fake.set_default(test::FakeAiService::kDetectPii, reply);
    std::vector<std::string> progress;
    const PiiScan scan = scan_for_pii(w.client, std::string(64, 'b'), pages_of(spec), [&](const std::string& m) { progress.push_back(m); });
    EXPECT_EQ(w.fake.requests(test::FakeAiService::kDetectPii).size(), 3u);
    // Index 0 holds the opening message. at() throws if the batch message was never sent, where
    // plain indexing would read past the end.
    EXPECT_EQ(progress.at(1), "Scanning 7 pages in parallel (3 batches)...");
    EXPECT_EQ(scan.result.riskLevel, "high");
    ASSERT_EQ(scan.result.entities.size(), 1u);  // one per value and page
    EXPECT_DOUBLE_EQ(scan.result.entities[0].confidence, 0.57);
    // The one merged entity is searched for on all pages: 7 pages of 16 lines, with the name once
    // on each line, give 112.
    EXPECT_EQ(scan.matches.size(), 7u * 16u);  // every occurrence placed
}

TEST(PiiScan, OneFailedBatchFailsTheScan) {
    test::AiWiring w({4, std::chrono::milliseconds(0), nullptr});
    // Each page has 25 lines of 41 characters, so four pages hold 4100 and go out as more than one
    // batch. With a single request the failing reply below would not be reached.
    std::vector<test::PageSpec> spec(4);
    for (auto& p : spec)
        for (int line = 0; line < 25; ++line) p.lines.push_back({72, 720.0 - line * 14, 10, "A line long enough to count for something"});
    w.fake.script(test::FakeAiService::kDetectPii, test::FakeReply::json(detector_answer("none", json::array())));
    w.fake.script(test::FakeAiService::kDetectPii,
                  test::FakeReply::json({{"ok", false}, {"error", "UPSTREAM_ERROR"}, {"message", "Detector unavailable"}}, 502));
    // One batch succeeds with nothing found, yet the scan has to throw: returning that half would
    // make unscanned pages look free of personal data. The null progress callback has to be
    // accepted as well.
    EXPECT_THROW(scan_for_pii(w.client, std::string(64, 'c'), pages_of(spec), nullptr), std::exception);
}

}  // namespace
}  // namespace kelvra::privacy
