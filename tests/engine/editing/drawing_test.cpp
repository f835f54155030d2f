/*
 * Draws watermarks, notes, freehand paths, pictures and text onto small PDFs and reads the results
 * back through PdfFile, so the editor is not judged by its own reader. A test usually checks the
 * structure with qpdf first, then looks for words in the extracted text and for exact operators in
 * the uncompressed content. Page indices given to the editor start at 0, page numbers given to
 * PdfFile at 1. Pages are 612 × 792 points; notes, paths, pictures and text annotations measure y
 * from the top, text regions from the bottom. Batch calls skip a page that does not exist, while
 * the single forms throw.
 */
#include "editing/drawing.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <regex>

#include "core/user_error.h"
#include "pdf/pdf_document.h"
#include "support/outside_readers.h"
#include "support/pdf_builder.h"

namespace kelvra::editing {
namespace {

using test::PdfFile;

// Different words on each page let a test tell which page was stamped.
Bytes two_pages() {
    test::PageSpec a, b;
    a.lines.push_back({72, 700, 12, "First page"});
    b.lines.push_back({72, 700, 12, "Second page"});
    return test::build_pdf({a, b});
}

// The tool's own report is printed on failure, since the status alone would not say what is
// broken.
void expect_valid(const PdfFile& f) {
    auto check = f.qpdf_check();
    EXPECT_EQ(check.status, 0) << check.output;
}

// qpdf's uncompressed form with every run of white space made one space.
std::string flat_qdf(const PdfFile& f) {
    // Tests can then search for operators and operands with single spaces, wherever the line
    // breaks fall. The pattern is static so that it is compiled once.
    static const std::regex space(R"(\s+)");
    return std::regex_replace(f.qdf(), space, " ");
}

// Every "a b c d e f Tm" the editor wrote (with its own font names) in the content streams.
std::vector<std::array<double, 6>> text_matrices(const PdfFile& f) {
    // The regex iterators point into this string, so it must be a named local that outlives the
    // loop.
    const std::string qdf = flat_qdf(f);
    static const std::regex tm(R"(/KF\d+ [\d.]+ Tf ([-\d.]+) ([-\d.]+) ([-\d.]+) ([-\d.]+) ([-\d.]+) ([-\d.]+) Tm)");
    std::vector<std::array<double, 6>> out;
    for (auto it = std::sregex_iterator(qdf.begin(), qdf.end(), tm); it != std::sregex_iterator(); ++it) {
        std::array<double, 6> m{};
        // Group 0 is the whole match, so the six numbers are groups 1 to 6.
        for (int i = 0; i < 6; ++i) m[static_cast<std::size_t>(i)] = std::stod((*it)[i + 1].str());
        out.push_back(m);
    }
    return out;
}

TEST(Watermark, PlacesTheTextByPosition) {
    // "CONFIDENTIAL" in Helvetica-Bold at 50 points is 372.2 wide (the font's standard metrics).
    const double w = 372.2, c45 = std::sqrt(0.5), c30 = std::sqrt(3) / 2;
    // A diagonal with rotation 0 falls back to 45 degrees downwards, while a given rotation of 20
    // degrees (0.349066 radians) replaces it. The unknown position "sideways" is placed like
    // "center" and still obeys its rotation.
    struct Case {
        std::string position;
        double rotation;
        std::array<double, 6> tm;
    } cases[] = {
        {"center", 0, {1, 0, 0, 1, (612 - w) / 2, 396}},
        {"diagonal", 0, {c45, -c45, c45, c45, 153, 396}},  // down to the right from a quarter of the width
        {"diagonal", 20, {std::cos(0.349066), std::sin(0.349066), -std::sin(0.349066), std::cos(0.349066), 153, 396}},
        {"header", 0, {1, 0, 0, 1, (612 - w) / 2, 752}},
        {"footer", 0, {1, 0, 0, 1, (612 - w) / 2, 30}},
        {"sideways", 30, {c30, 0.5, -0.5, c30, (612 - w) / 2, 396}},
    };
    const Bytes source = test::hello_pdf();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position + " " + std::to_string(c.rotation));
        WatermarkOptions o;
        o.text = "CONFIDENTIAL";
        o.position = c.position;
        o.rotation = c.rotation;
        PdfFile f(addWatermark(source, o));
        expect_valid(f);
        auto tms = text_matrices(f);
        // Exactly one matrix means one stamp on the page, and it has to hold before tms[0] is
        // read.
        ASSERT_EQ(tms.size(), 1u);
        for (std::size_t i = 0; i < 6; ++i) EXPECT_NEAR(tms[0][i], c.tm[i], 0.05) << i;
        // The page's own text must survive the stamp.
        EXPECT_NE(f.text(1).find("Hello Kelvra"), std::string::npos);
    }
}

TEST(Watermark, StampsTheChosenPagesWithOpacityAndStandardFont) {
    WatermarkOptions o;
    o.text = "DRAFT";
    // Index 1 is the second page, which the reader below calls page 2.
    o.pageIndices = {1, 7, -1};  // indices outside the document are skipped
    PdfFile f(addWatermark(two_pages(), o));
    expect_valid(f);
    EXPECT_EQ(f.text(1).find("DRAFT"), std::string::npos);
    EXPECT_NE(f.text(2).find("DRAFT"), std::string::npos);
    EXPECT_NE(f.text(2).find("Second page"), std::string::npos);
    const std::string qdf = flat_qdf(f);
    // No opacity was set in the options, so this is the default.
    EXPECT_NE(qdf.find("/ca .3"), std::string::npos);
    const std::string fonts = f.fonts();
    EXPECT_NE(fonts.find("Helvetica-Bold"), std::string::npos);
    EXPECT_EQ(fonts.find(" yes "), std::string::npos) << fonts;  // referenced by name, not embedded
}

TEST(Watermark, TextOutsideWinAnsiFails) {
    WatermarkOptions o;
    o.text = "Caf\xC3\xA9 \xE2\x82\xAC ok";  // é and € are WinAnsi
    // Both characters lie outside ASCII but have a WinAnsi byte, so the limit is the encoding and
    // not ASCII.
    EXPECT_NO_THROW(addWatermark(test::hello_pdf(), o));
    o.text = "\xE4\xB8\xAD";  // 中
    try {
        addWatermark(test::hello_pdf(), o);
        FAIL();
    } catch (const UserError& e) {
        // The message names the character and its code point, which a check of the exception type
        // alone would not show.
        EXPECT_STREQ(e.what(), "WinAnsi cannot encode \"\xE4\xB8\xAD\" (0x4e2d)");
    }
}

// Words are joined while the line, spaces included, stays within the limit: "aaaa bbb" is exactly
// 8 characters, and " cccc" would make 13. A word longer than the limit is kept whole on its own
// line, as the 12 characters of "verylongword" show.
TEST(Notes, WrapByCharacterCount) {
    struct Case {
        std::string text;
        double width;
        std::vector<std::string> lines;
    } cases[] = {
        {"aaaa bbb cccc", 40, {"aaaa bbb", "cccc"}},  // floor((40 - 8) / 4) = 8 characters
        {"a verylongword b", 40, {"a", "verylongword", "b"}},
        {"one two", 8, {"one", "two"}},  // a limit of 0: every word alone
        {"line\nbreak", 100, {"line break"}},
        {"", 100, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(wrap_note_text(c.text, c.width), c.lines) << c.text;
}

TEST(Notes, DrawBoxTextAndOnlyTheLinesThatFit) {
    // 30 high: baselines at 18 and 7.6 above the bottom fit, the third (-2.8) is dropped.
    StickyNote note{0, 100, 100, 40, 30, "pink", "aaaa bbb cccc dddd eeee"};
    FreehandPath path{0, {{10, 10}, {50, 10}, {50, 60}}, "#FF0000", 3};
    FreehandPath dot{0, {{5, 5}}, "#00FF00", 3};        // fewer than 2 points: skipped
    StickyNote elsewhere{9, 0, 0, 40, 40, "blue", "x"};  // no such page: skipped
    PdfFile f(addAnnotationsBatch(test::hello_pdf(), {note, elsewhere}, {path, dot}));
    expect_valid(f);
    const std::string text = f.text(1);
    EXPECT_NE(text.find("aaaa bbb"), std::string::npos) << text;
    EXPECT_NE(text.find("cccc"), std::string::npos);
    // At 8 characters a line the text wraps to "aaaa bbb", "cccc", "dddd", "eeee", because "cccc
    // dddd" would be 9. So "dddd" is the third line, the first one dropped.
    EXPECT_EQ(text.find("dddd"), std::string::npos);
    const std::string qdf = flat_qdf(f);
    // The box's lower edge is 792 - 100 - 30 = 662, since the note's y of 100 is the distance from
    // the top of the page to its upper edge.
    EXPECT_NE(qdf.find("0.97 0.73 0.82 rg 0.93 0.25 0.48 RG 1 w 100 662 40 30 re B"), std::string::npos);
    EXPECT_NE(qdf.find("/CA .9"), std::string::npos);
    // Paths come after the note, round-capped, one segment per pair of points.
    const auto note_at = qdf.find("re B"), path_at = qdf.find("1 0 0 RG 3 w 1 J");
    // This has to be asserted first: npos is the largest value, so a missing path would pass the
    // order check below.
    ASSERT_NE(path_at, std::string::npos);
    EXPECT_GT(path_at, note_at);
    // The y values are flipped: 792 - 10 = 782 and 792 - 60 = 732. Each segment starts with its
    // own move, and one S strokes them together.
    EXPECT_NE(qdf.find("10 782 m 50 782 l 50 782 m 50 732 l S"), std::string::npos);
    // Green belongs to the one-point path, so its absence shows that the path was skipped.
    EXPECT_EQ(qdf.find("0 1 0 RG"), std::string::npos);

    const auto pixel = f.render(1).at(120, 120);  // inside the note: its pink fill
    EXPECT_GT(pixel[0], 200);
    // White paper would pass the red check; green below 220 is what proves the fill, as 0.73 is
    // about 186 of 255.
    EXPECT_LT(pixel[1], 220);
}

// The same wrong page index that the batch form passes over is an error here.
TEST(Notes, SingleFormsCheckThePage) {
    try {
        addStickyNote(test::hello_pdf(), StickyNote{3});
        FAIL();
    } catch (const UserError& e) {
        EXPECT_STREQ(e.what(), "Invalid page index: 3");
    }
    // A path of one point leaves the content as it was.
    PdfFile f(addFreehandPath(test::hello_pdf(), FreehandPath{0, {{1, 1}}, "000000", 2}));
    expect_valid(f);
    // Drawing a path sets its round cap with "1 J", so no " J" means that no path was started.
    EXPECT_EQ(f.qdf().find(" J"), std::string::npos);
}

Bytes rendered_image(pdf::ImageFormat format) {
    const pdf::PdfDocument doc(std::make_shared<const Bytes>(test::hello_pdf()));
    return doc.render(0, 0.25, format);  // 153 × 198 pixels
}

// The operands of cm are width, 0, 0, height, x and the lower edge: 792 - 50 - 198 = 544, or 792 -
// 50 - 50 = 692 for the picture 50 high. A missing width or height is taken from the pixel size by
// itself, so "width only" keeps 198 and does not scale in proportion.
TEST(Images, SizeRulesAndPlacement) {
    const Bytes png = rendered_image(pdf::ImageFormat::Png);
    const Bytes jpeg = rendered_image(pdf::ImageFormat::Jpeg);
    struct Case {
        const char* name;
        const Bytes* image;
        ImageKind kind;
        std::optional<double> width, height;
        std::string cm;
    } cases[] = {
        {"pixel size", &png, ImageKind::Png, {}, {}, "153 0 0 198 50 544 cm"},
        {"width only", &jpeg, ImageKind::Jpeg, 100, {}, "100 0 0 198 50 544 cm"},
        {"both", &png, ImageKind::Png, 100, 50, "100 0 0 50 50 692 cm"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PdfFile f(addImage(test::hello_pdf(), *c.image, c.kind, ImagePlacement{0, 50, 50, c.width, c.height, 0.5}));
        expect_valid(f);
        const std::string qdf = flat_qdf(f);
        EXPECT_NE(qdf.find(c.cm), std::string::npos);
        EXPECT_NE(qdf.find("/ca .5"), std::string::npos);
    }
    PdfFile sig(addSignature(test::hello_pdf(), png, 0, 10, 20, 80));
    expect_valid(sig);
    // Only the width was given, so the height stays 198 and the lower edge is 792 - 20 - 198 =
    // 574.
    EXPECT_NE(flat_qdf(sig).find("80 0 0 198 10 574 cm"), std::string::npos);

    // Refused in turn are PNG bytes declared as JPEG, a JPEG given as a signature, and page index
    // 1 in a document of one page.
    EXPECT_THROW(addImage(test::hello_pdf(), png, ImageKind::Jpeg, {}), UserError);
    EXPECT_THROW(addSignature(test::hello_pdf(), jpeg, 0, 0, 0), UserError);
    EXPECT_THROW(addImage(test::hello_pdf(), png, ImageKind::Png, ImagePlacement{1}), UserError);
}

TEST(TextRegions, CoverAndRewrite) {
    TextRegionEdit edit{0, 70, 715, 200, 30, "New words\nSecond line\nThird line"};
    edit.fontFamily = "Courier";
    // The second edit names page 5, which does not exist, and must not stop the first.
    PdfFile f(replaceTextRegionsBatch(test::hello_pdf(), {edit, TextRegionEdit{5, 0, 0, 10, 10, "x"}}));
    expect_valid(f);
    const std::string text = f.text(1);
    // Pitch 14.4 from the first baseline at 733: 718.6 is still inside, 704.2 is below the region.
    EXPECT_NE(text.find("New words"), std::string::npos);
    EXPECT_NE(text.find("Second line"), std::string::npos);
    EXPECT_EQ(text.find("Third line"), std::string::npos);
    // The white cover reaches 2 points beyond the region on each side: 70 - 2, 715 - 2, 200 + 4
    // and 30 + 4.
    EXPECT_NE(flat_qdf(f).find("1 g 68 713 204 34 re f"), std::string::npos);
    EXPECT_NE(f.fonts().find("Courier"), std::string::npos);

    // The single form draws nothing when even the first baseline lies below the region.
    TextRegionEdit shallow{0, 70, 600, 200, 5, "Hidden"};
    PdfFile g(replaceTextRegion(test::hello_pdf(), shallow));
    EXPECT_EQ(g.text(1).find("Hidden"), std::string::npos);
    // The cover is still painted. The baseline would be 600 + 5 - 12 = 593, below the region's
    // lower edge at 600, so no text follows it.
    EXPECT_NE(flat_qdf(g).find("1 g 68 598 204 9 re f"), std::string::npos);
    EXPECT_THROW(replaceTextRegion(test::hello_pdf(), TextRegionEdit{2}), UserError);
}

TEST(TextRegions, CustomFontIsEmbeddedAndShowsAnyScript) {
    const std::filesystem::path ttf = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    if (!std::filesystem::exists(ttf)) GTEST_SKIP() << "fonts-dejavu-core is not installed";
    std::ifstream in(ttf, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    Bytes program((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    TextRegionEdit edit{0, 70, 400, 300, 20, "\xCE\xA9mega \xD0\x96"};  // Ωmega Ж
    edit.customFontBytes = program;
    PdfFile f(replaceTextRegionsBatch(test::hello_pdf(), {edit}));
    expect_valid(f);
    // Neither Ω nor Ж has a WinAnsi byte, so this text passes only if the custom font bypasses
    // that encoding and can still be read back as Unicode.
    EXPECT_NE(f.text(1).find("\xCE\xA9mega \xD0\x96"), std::string::npos) << f.text(1);
    const std::string fonts = f.fonts();
    EXPECT_NE(fonts.find("DejaVu"), std::string::npos) << fonts;
    EXPECT_NE(fonts.find(" yes "), std::string::npos) << fonts;
}

TEST(TextAnnotation, DrawsAtTheBaselineInTheChosenFace) {
    TextAnnotationOptions o;
    o.text = "Approved";
    o.x = 300;
    o.y = 100;
    o.fontFamily = "TimesRoman";
    o.color = {1, 0, 0};
    PdfFile f(addTextAnnotation(test::hello_pdf(), o));
    expect_valid(f);
    EXPECT_NE(f.text(1).find("Approved"), std::string::npos);
    EXPECT_NE(f.fonts().find("Times-Roman"), std::string::npos);
    auto tms = text_matrices(f);
    ASSERT_EQ(tms.size(), 1u);
    EXPECT_DOUBLE_EQ(tms[0][4], 300);
    // y is the distance of the baseline from the top, 792 - 100 = 692; x is used as given.
    EXPECT_DOUBLE_EQ(tms[0][5], 692);
}

}  // namespace
}  // namespace kelvra::editing
