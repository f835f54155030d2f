#include "editing/redaction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <regex>

#include "core/user_error.h"
#include "editing/drawing.h"
#include "editing/page_operations.h"
#include "pdf/pdf_document.h"
#include "support/outside_readers.h"
#include "support/pdf_builder.h"

namespace kelvra::editing {
namespace {

using test::PdfFile;

void expect_valid(const PdfFile& f) {
    auto check = f.qpdf_check();
    EXPECT_EQ(check.status, 0) << check.output;
}

bool dark(const std::array<int, 3>& p) { return p[0] < 80 && p[1] < 80 && p[2] < 120; }
bool light(const std::array<int, 3>& p) { return p[0] > 200 && p[1] > 200 && p[2] > 200; }

// "WxH" of every image `pdfimages -list` reports for page `page`.
std::vector<std::string> image_sizes(const PdfFile& f, int page) {
    const std::string p = std::to_string(page);
    const std::string list = test::run_tool("pdfimages -list -f " + p + " -l " + p + ' ' + f.path()).output;
    static const std::regex row(R"(^\s*\d+\s+\d+\s+\w+\s+(\d+)\s+(\d+))", std::regex::multiline);
    std::vector<std::string> sizes;
    for (auto it = std::sregex_iterator(list.begin(), list.end(), row); it != std::sregex_iterator(); ++it)
        sizes.push_back((*it)[1].str() + "x" + (*it)[2].str());
    return sizes;
}

std::string page_line(const std::string& info, const std::string& key, int page) {
    static const std::string space = " ";
    const std::regex re("Page\\s+" + std::to_string(page) + " " + key + ":\\s*([^\\n]*)");
    std::smatch m;
    return std::regex_search(info, m, re) ? m[1].str() : "";
}

// Pixels of `a` that clearly differ from every pixel within `slack` pixels of the same place in
// `b` (renders of one size), outside the `skip` rectangles (pixels, x0 y0 x1 y1, y down).
int differing_pixels(const PdfFile::Raster& a, const PdfFile::Raster& b, int slack = 0,
                     const std::vector<std::array<int, 4>>& skip = {}) {
    const auto near = [](const std::array<int, 3>& p, const std::array<int, 3>& q) {
        return std::abs(p[0] - q[0]) <= 96 && std::abs(p[1] - q[1]) <= 96 && std::abs(p[2] - q[2]) <= 96;
    };
    int count = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            if (std::any_of(skip.begin(), skip.end(),
                            [&](const auto& r) { return x >= r[0] && x < r[2] && y >= r[1] && y < r[3]; }))
                continue;
            bool matched = false;
            for (int dy = -slack; dy <= slack && !matched; ++dy)
                for (int dx = -slack; dx <= slack && !matched; ++dx) {
                    const int u = x + dx, v = y + dy;
                    matched = u >= 0 && v >= 0 && u < b.width && v < b.height && near(a.at(x, y), b.at(u, v));
                }
            count += matched ? 0 : 1;
        }
    return count;
}

// Where `pdftotext -bbox` finds `word` on page 1 of an unrotated, uncropped page of height
// `page_height`, in user space.
PdfRect word_box(const PdfFile& f, const std::string& word, double page_height = 792) {
    const std::string html = test::run_tool("pdftotext -bbox -f 1 -l 1 " + f.path() + " -").output;
    const std::regex re(R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">)re" + word + "</word>");
    std::smatch m;
    if (!std::regex_search(html, m, re)) {
        ADD_FAILURE() << "no word " << word << " in " << html;
        return {};
    }
    const double x0 = std::stod(m[1]), y0 = std::stod(m[2]), x1 = std::stod(m[3]), y1 = std::stod(m[4]);
    return {x0, page_height - y1, x1 - x0, y1 - y0};
}

// `word`'s box on the displayed page (crop box, rotation; points from the top-left corner) as
// `pdftotext -cropbox -bbox` reads it, or nothing.
std::optional<std::array<double, 4>> shown_word(const PdfFile& f, const std::string& word) {
    const std::string html = test::run_tool("pdftotext -cropbox -bbox -f 1 -l 1 " + f.path() + " -").output;
    const std::regex re(R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">)re" + word + "</word>");
    std::smatch m;
    if (!std::regex_search(html, m, re)) return std::nullopt;
    return std::array<double, 4>{std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4])};
}

PdfRect span(const PdfRect& a, const PdfRect& b) {
    const double x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    return {x0, y0, std::max(a.x + a.width, b.x + b.width) - x0, std::max(a.y + a.height, b.y + b.height) - y0};
}

TEST(Redaction, BoxOverOneWordDropsThatWordOnly) {
    test::PageSpec first, second;
    first.lines.push_back({72, 700, 12, "Secret account 12345"});
    first.lines.push_back({72, 600, 12, "Public line stays"});
    second.lines.push_back({72, 700, 12, "Second page 12345"});
    const Bytes source = test::build_pdf({first, second});
    // Over "12345" only (x 156–188), the end of the first line.
    PdfFile f(addRedactions(source, {{0, {155, 698, 45, 14}}}));
    expect_valid(f);
    const std::string text = f.text(1);
    EXPECT_FALSE(std::regex_search(text, std::regex("[0-9]"))) << text;
    EXPECT_NE(text.find("Secret account"), std::string::npos) << text;  // the line's other words stay
    EXPECT_NE(text.find("Public line stays"), std::string::npos) << text;
    EXPECT_NE(f.text(2).find("Second page 12345"), std::string::npos);

    // The redacted page is one picture at 150 dpi; the other page keeps its vector text.
    EXPECT_EQ(image_sizes(f, 1), std::vector<std::string>{"1275x1650"});
    EXPECT_TRUE(image_sizes(f, 2).empty());
    const auto raster = f.render(1);
    EXPECT_TRUE(dark(raster.at(180, 792 - 705)));
    EXPECT_TRUE(light(raster.at(400, 792 - 650)));
    EXPECT_NE(test::run_tool("qpdf --qdf --object-streams=disable " + f.path() + " -").output.find("3 Tr"),
              std::string::npos);
}

TEST(Redaction, RotatedAndCroppedPagesComeOutUpright) {
    // Box and the expected black pixel (72 dpi render of the output, y down) per page shape.
    struct Case {
        const char* name;
        int rotate;
        std::vector<double> crop;
        PdfRect box;
        std::string size;
        int px, py;      // inside the box on the output
        int wx, wy;      // outside the box, on the page's dark rectangle
    } cases[] = {
        // Rotate 90: user x runs down the displayed page, user y runs right.
        {"rotated", 90, {}, {20, 600, 40, 40}, "792 x 612 pts", 620, 40, 400, 300},
        {"cropped", 0, {100, 100, 400, 500}, {102, 450, 15, 20}, "300 x 400 pts", 10, 40, 150, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::PageSpec page;
        page.rotate = c.rotate;
        page.crop_box = c.crop;
        page.filled_box = true;  // user x 122.4–489.6, y 237.6–554.4
        const Bytes source = test::build_pdf({page});
        PdfFile before(source);
        PdfFile f(addRedactions(source, {{0, c.box}}));
        expect_valid(f);
        const std::string info = f.info("-f 1 -l 1");
        EXPECT_NE(page_line(info, "size", 1).find(c.size), std::string::npos) << info;
        EXPECT_EQ(page_line(info, "rot", 1), "0") << info;

        const auto original = before.render(1), redacted = f.render(1);
        ASSERT_EQ(original.width, redacted.width);
        ASSERT_EQ(original.height, redacted.height);
        EXPECT_TRUE(light(original.at(c.px, c.py)));
        EXPECT_TRUE(dark(redacted.at(c.px, c.py)));
        // What is shown elsewhere stays where it was.
        EXPECT_TRUE(dark(original.at(c.wx, c.wy)));
        EXPECT_TRUE(dark(redacted.at(c.wx, c.wy)));
    }
}

// A page of 4800 x 4800 points at 150 dpi would be 10000 x 10000 pixels (about 300 MB of RGB):
// within the per-side limit, so only the pixel-count cap keeps the flattening bounded.
TEST(Redaction, LargePagesAreFlattenedWithinTheRenderCap) {
    test::PageSpec page;
    page.width = page.height = 4800;
    page.lines.push_back({72, 4700, 12, "Secret 12345"});
    PdfFile f(addRedactions(test::build_pdf({page}), {{0, {70, 4695, 100, 20}}}));
    expect_valid(f);
    const auto sizes = image_sizes(f, 1);
    ASSERT_EQ(sizes.size(), 1u);
    const int width = std::stoi(sizes[0]), height = std::stoi(sizes[0].substr(sizes[0].find('x') + 1));
    EXPECT_EQ(width, height);
    EXPECT_LE(std::int64_t{width} * height, pdf::kMaxRenderPixels);
    EXPECT_GT(std::int64_t{width} * height, pdf::kMaxRenderPixels * 99 / 100);  // drawn at the largest scale that fits
    EXPECT_EQ(f.text(1).find("12345"), std::string::npos);
}

TEST(Redaction, PlaceholderLabelsAreWhiteBoxesWithDarkRedText) {
    test::PageSpec page;
    page.lines.push_back({72, 700, 12, "Mail jane@example.com now"});
    page.lines.push_back({72, 500, 12, "Other text"});
    const Bytes source = test::build_pdf({page});
    PiiRedactionItem item{0, "EMAIL", "", {{100, 690, 120, 24}}};
    PdfFile f(batchPiiRedact(source, {item}, RedactionStyle::Placeholder));
    expect_valid(f);
    EXPECT_EQ(f.text(1).find("jane"), std::string::npos);
    EXPECT_NE(f.text(1).find("Other text"), std::string::npos);
    const auto r = f.render(1, 144);
    int red = 0, black = 0, white = 0;
    for (int y = (792 - 714) * 2; y < (792 - 690) * 2; ++y)
        for (int x = 100 * 2; x < 220 * 2; ++x) {
            const auto p = r.at(x, y);
            if (p[0] > 130 && p[1] < 90 && p[2] < 90) ++red;
            if (dark(p)) ++black;
            if (light(p)) ++white;
        }
    EXPECT_GT(red, 20);  // "[EMAIL]" written in the box
    EXPECT_GT(white, red);
    EXPECT_EQ(black, 0);

    PdfFile boxes(batchPiiRedact(source, {item}, RedactionStyle::BlackBox));
    EXPECT_TRUE(dark(boxes.render(1).at(160, 792 - 702)));
}

TEST(Redaction, TextLayerKeepsLatinOneOnly) {
    TextAnnotationOptions price;
    price.text = "Total \xE2\x82\xAC 25 caf\xC3\xA9";  // € (U+20AC) and é (U+00E9)
    price.x = 72;
    price.y = 200;
    const Bytes source = addTextAnnotation(test::hello_pdf(), price);
    PdfFile f(addRedactions(source, {{0, {400, 20, 50, 20}}}));
    expect_valid(f);
    const std::string text = f.text(1);
    EXPECT_TRUE(std::regex_search(text, std::regex("Total +25 caf\xC3\xA9"))) << text;
    EXPECT_EQ(text.find("\xE2\x82\xAC"), std::string::npos) << text;
    EXPECT_NE(text.find("Hello Kelvra"), std::string::npos) << text;
}

TEST(Redaction, LigaturesOutsideTheBoxesStayAsTheirLetters) {
    // Helvetica drawing byte 1 as its "fi" glyph, as word processors' PDFs do ("ﬁnal").
    auto stream = [](const std::string& data) {
        return "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
    };
    const Bytes source = test::raw_pdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << /Type /Encoding /Differences [1 /fi] >> >>",
        stream("BT /F1 12 Tf 72 700 Td (The \001nal invoice) Tj ET BT /F1 12 Tf 72 600 Td (Secret) Tj ET"),
    });
    PdfFile f(addRedactions(source, {{0, {60, 590, 80, 20}}}));
    expect_valid(f);
    const std::string text = f.text(1);
    EXPECT_NE(text.find("The final invoice"), std::string::npos) << text;
    EXPECT_EQ(text.find("Secret"), std::string::npos) << text;
}

TEST(Redaction, RejectsPagesOutsideTheDocument) {
    try {
        addRedactions(test::hello_pdf(), {{3, {0, 0, 10, 10}}});
        FAIL();
    } catch (const UserError& e) {
        EXPECT_STREQ(e.what(), "Invalid page index: 3");
    }
}

TEST(Redaction, NewDocumentLeavesDocumentLevelStructuresBehind) {
    test::DocSpec spec;
    spec.pages.resize(2);
    spec.pages[0].lines.push_back({72, 700, 12, "One"});
    spec.pages[1].lines.push_back({72, 700, 12, "Two"});
    spec.outline.push_back({"Chapter", 2});
    PdfFile f(addRedactions(test::build_pdf(spec), {{0, {60, 690, 30, 20}}}));
    expect_valid(f);
    EXPECT_EQ(f.qdf().find("/Outlines"), std::string::npos);
    EXPECT_NE(f.text(2).find("Two"), std::string::npos);
}

TEST(Redaction, TextLayerKeepsEveryShownCharacterOutsideTheBoxes) {
    test::PageSpec page;
    page.crop_box = {0, 0, 612, 760};
    page.lines.push_back({72, 700, 12, "Jane Doe, 123 Main Street, Portland"});
    page.lines.push_back({72, 600, 12, "Hidden under a shape"});
    page.covers.push_back({70, 595, 200, 612});
    page.lines.push_back({72, 500, 12, "Scanned words", false, 0, 0, true});  // an OCR layer over its picture
    page.lines.push_back({72, 770, 12, "Cropped away"});
    const Bytes source = test::build_pdf({page});
    PdfFile original(source);
    const PdfRect address = span(word_box(original, "123"), word_box(original, "Street,"));
    PdfFile f(addRedactions(source, {{0, {address.x - 1, address.y - 1, address.width + 2, address.height + 2}}}));
    expect_valid(f);
    const std::string text = f.text(1);
    for (const char* kept : {"Jane Doe,", "Portland", "Scanned words"}) EXPECT_NE(text.find(kept), std::string::npos) << kept << " in " << text;
    for (const char* gone : {"123", "Main", "Street", "Hidden", "shape", "Cropped"})
        EXPECT_EQ(text.find(gone), std::string::npos) << gone << " in " << text;
    // The kept words stay where they were shown (the new page keeps the media box, 792 high).
    const PdfRect portland = word_box(original, "Portland"), kept = word_box(f, "Portland");
    EXPECT_NEAR(kept.x, portland.x, 1);
    EXPECT_NEAR(kept.y, portland.y, 2);
}

TEST(Redaction, NoGlyphUnderABoxStaysInTheTextLayer) {
    // Each line reads "0123456789"; the box covers where the digits of `gone` are drawn.
    using Face = test::TextLine::Face;
    struct Case {
        const char* name;
        test::TextLine line;
        PdfRect box;
        const char* gone;  // a pattern no character of the output's text may match
        const char* kept;
    } cases[] = {
        // Top to bottom from (300, 700), one em per glyph: digit n's ink spans y 689–698 less 12n.
        {"vertical, lower digits", {.x = 300, .y = 700, .text = "0123456789", .face = Face::Vertical}, {285, 578, 30, 86}, "[3-9]", "012"},
        {"turned a quarter", {.x = 300, .y = 400, .text = "0123456789", .angle = 90}, {285, 395, 20, 75}, "[0-9]", ""},
        {"slanted", {.x = 100, .y = 300, .text = "0123456789", .angle = 30}, {90, 290, 70, 55}, "[0-9]", ""},
        // Boxes of 7.2 x 8.4 points from the origin.
        {"Type3", {.x = 72, .y = 200, .text = "0123456789", .face = Face::Type3}, {70, 198, 80, 12}, "[0-9]", ""},
        // The same boxes drawn 2 em above their origin: the box is over the ink, not the advance.
        {"Type3 drawn away", {.x = 72, .y = 200, .text = "0123456789", .face = Face::Type3Raised}, {70, 222, 80, 12}, "[0-9]", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::PageSpec page;
        page.lines = {c.line, {72, 100, 12, "Keep this line"}};
        const Bytes source = test::build_pdf({page});
        ASSERT_NE(PdfFile(source).text(1).find('7'), std::string::npos);  // the fixture's digits are text
        PdfFile f(addRedactions(source, {{0, c.box}}));
        expect_valid(f);
        const std::string text = f.text(1);
        EXPECT_FALSE(std::regex_search(text, std::regex(c.gone))) << text;
        EXPECT_NE(text.find(c.kept), std::string::npos) << text;
        EXPECT_NE(text.find("Keep this line"), std::string::npos) << text;
    }
}

TEST(Redaction, PagesKeepTheirPlaceWhereverTheirBoxesStart) {
    // The box is user space (120, 396)–(200, 414); `shown` is where it is on the displayed page
    // (points from the top-left corner); `crop_at` is where the displayed crop box starts in the
    // drawing of the whole media box (pdftoppm's default, which some readers and printers show).
    struct Case {
        const char* name;
        std::vector<double> media, crop;
        int rotate;
        std::array<double, 4> shown;
        std::array<double, 2> crop_at;
    } cases[] = {
        {"crop box from (36, 36)", {}, {36, 36, 576, 756}, 0, {84, 342, 164, 360}, {36, 36}},
        {"crop box from (36, 36), turned", {}, {36, 36, 576, 756}, 90, {360, 84, 378, 164}, {36, 36}},
        {"media box from (-40, -30)", {-40, -30, 612, 792}, {}, 0, {160, 378, 240, 396}, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::PageSpec page;
        page.media_box = c.media;
        page.crop_box = c.crop;
        page.rotate = c.rotate;
        page.filled_box = true;
        page.lines = {{72, 740, 14, "Top line of the page"}, {72, 400, 14, "Middle 555-1234 here"}, {72, 45, 14, "Bottom line"}};
        const Bytes source = test::build_pdf({page});
        PdfFile original(source);
        PdfFile f(addRedactions(source, {{0, {120, 396, 80, 18}}}));
        expect_valid(f);
        // At the picture's own resolution, so the reader draws it pixel for pixel.
        const double px = 150 / 72.0;
        const auto before = original.render(1, 150), after = f.render(1, 150);
        ASSERT_EQ(before.width, after.width);
        ASSERT_EQ(before.height, after.height);
        const std::array<int, 4> box = {static_cast<int>(c.shown[0] * px) - 3, static_cast<int>(c.shown[1] * px) - 3,
                                        static_cast<int>(c.shown[2] * px) + 3, static_cast<int>(c.shown[3] * px) + 3};
        EXPECT_TRUE(dark(after.at((box[0] + box[2]) / 2, (box[1] + box[3]) / 2)));
        // Elsewhere nothing moved by more than the reader's rounding of a picture's place
        // (a pixel); a few letter edges differ (two renderers, JPEG).
        const int changed = differing_pixels(before, after, 1, {box});
        EXPECT_LT(changed, before.width * before.height / 1000) << changed << " pixels changed";
        // Drawn by its media box, the page shows its lines where they were too; only what lay
        // outside the crop box (never shown) is blank now.
        using Box = PdfFile::Box;
        const auto whole_before = original.render(1, 150, Box::Media), whole_after = f.render(1, 150, Box::Media);
        ASSERT_EQ(whole_before.width, whole_after.width);
        ASSERT_EQ(whole_before.height, whole_after.height);
        const int dx = static_cast<int>(c.crop_at[0] * px), dy = static_cast<int>(c.crop_at[1] * px);
        const int whole_changed =
            differing_pixels(whole_before, whole_after, 1, {{box[0] + dx, box[1] + dy, box[2] + dx, box[3] + dy}});
        EXPECT_LT(whole_changed, whole_before.width * whole_before.height / 1000) << whole_changed << " pixels changed";
        // The text layer sits where the words are shown.
        for (const char* word : {"Top", "Middle", "Bottom"}) {
            const auto was = shown_word(original, word), is = shown_word(f, word);
            ASSERT_TRUE(was && is) << word;
            for (int i = 0; i < 4; ++i) EXPECT_NEAR((*is)[i], (*was)[i], 1.5) << word;
        }
    }
}

TEST(Redaction, BoxesDrawnOnTheShownPageAreCarriedBackToUserSpace) {
    // The user-space box (120, 396)–(200, 414) as each page shape displays it (x0, y0, x1, y1
    // from the top-left corner), as in the table above.
    struct Case {
        const char* name;
        std::vector<double> media, crop;
        int rotate;
        std::array<double, 4> shown;
    } cases[] = {
        {"plain page", {}, {}, 0, {120, 378, 200, 396}},
        {"crop box from (36, 36)", {}, {36, 36, 576, 756}, 0, {84, 342, 164, 360}},
        {"crop box from (36, 36), turned", {}, {36, 36, 576, 756}, 90, {360, 84, 378, 164}},
        {"turned 270", {}, {}, 270, {378, 412, 396, 492}},
        {"media box from (-40, -30)", {-40, -30, 612, 792}, {}, 0, {160, 378, 240, 396}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::PageSpec page;
        page.media_box = c.media;
        page.crop_box = c.crop;
        page.rotate = c.rotate;
        page.lines = {{72, 400, 14, "Middle 555-1234 here"}};
        const Bytes source = test::build_pdf({test::PageSpec{}, page});
        const auto& [x0, y0, x1, y1] = c.shown;
        const auto got = user_space_rects(source, {{1, x0, y0, x1 - x0, y1 - y0}});
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].pageIndex, 1);
        EXPECT_NEAR(got[0].rect.x, 120, 0.01);
        EXPECT_NEAR(got[0].rect.y, 396, 0.01);
        EXPECT_NEAR(got[0].rect.width, 80, 0.01);
        EXPECT_NEAR(got[0].rect.height, 18, 0.01);
        // Redacted there, the number is gone and the line's other words stay (glyph by glyph).
        PdfFile f(addRedactions(source, got));
        const std::string text = f.text(2);
        EXPECT_EQ(text.find("555"), std::string::npos) << text;
        EXPECT_NE(text.find("Middle"), std::string::npos) << text;
    }
    EXPECT_THROW(user_space_rects(test::build_pdf({test::PageSpec{}}), {{3, 0, 0, 10, 10}}), UserError);
}

TEST(Redaction, CopiedPagesCarryOnlyTheResourcesTheyUse) {
    using Kind = test::XObjectSpec::Kind;
    for (auto sharing : {test::DocSpec::Resources::Shared, test::DocSpec::Resources::Inherited}) {
        SCOPED_TRACE(sharing == test::DocSpec::Resources::Shared ? "one dictionary" : "inherited");
        test::DocSpec spec;
        spec.resources = sharing;
        spec.xobjects = {
            {"ImSecret", Kind::Image, "SECRET-IMAGE"},
            {"FmSecret", Kind::Form, "SECRET-FORM", true, "ImSecretInner"},
            {"ImSecretInner", Kind::Image, "SECRET-INNER-IMAGE"},
            {"PtSecret", Kind::Pattern, "SECRET-PATTERN"},
            // Kept: a form without resources of its own (it uses the page's), a pattern with
            // its own, and what an annotation's appearance draws.
            {"FmShared", Kind::Form, "KEPT-FORM", false, "ImKept"},
            {"ImKept", Kind::Image, "KEPT-IMAGE"},
            {"PtKept", Kind::Pattern, "KEPT-PATTERN", true, "ImPattern"},
            {"ImPattern", Kind::Image, "KEPT-PATTERN-IMAGE"},
            {"FmAnnot", Kind::Form, "KEPT-ANNOTATION-FORM"},
        };
        spec.pages.resize(3);
        spec.pages[0].paints = {"FmShared", "PtKept"};
        spec.pages[0].annotation_paints = "FmAnnot";
        spec.pages[0].lines.push_back({72, 700, 12, "Page one"});
        spec.pages[1].paints = {"ImSecret", "FmSecret", "PtSecret"};
        spec.pages[1].lines.push_back({72, 700, 12, "Page two"});
        spec.pages[2].paints = {"FmShared"};
        const Bytes source = test::build_pdf(spec);
        PdfFile original(source);
        ASSERT_NE(original.qdf().find("SECRET-INNER-IMAGE"), std::string::npos);

        PdfFile f(addRedactions(source, {{1, {60, 690, 100, 20}}}));
        expect_valid(f);
        const std::string bytes = f.qdf();
        for (const char* gone : {"SECRET-IMAGE", "SECRET-FORM", "SECRET-INNER-IMAGE", "SECRET-PATTERN"})
            EXPECT_EQ(bytes.find(gone), std::string::npos) << gone;
        for (const char* kept : {"KEPT-FORM", "KEPT-IMAGE", "KEPT-PATTERN", "KEPT-PATTERN-IMAGE", "KEPT-ANNOTATION-FORM"})
            EXPECT_NE(bytes.find(kept), std::string::npos) << kept;
        for (int page : {1, 3}) EXPECT_EQ(differing_pixels(original.render(page), f.render(page)), 0) << "page " << page;

        // Page copying is shared: an extracted page brings no other page's pictures either.
        const std::string extracted = PdfFile(extract_pages(source, {1})).qdf();
        EXPECT_EQ(extracted.find("SECRET"), std::string::npos);
        EXPECT_NE(extracted.find("KEPT-PATTERN-IMAGE"), std::string::npos);
    }
}

}  // namespace
}  // namespace kelvra::editing
