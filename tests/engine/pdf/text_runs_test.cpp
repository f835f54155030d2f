// Text runs against the fixture builder's known positions: Helvetica at 12 pt, whose advance
// widths are the standard metrics (H 722, e 556, l 222, o 556, W 944, r 333, d 556, space 278).
#include <gtest/gtest.h>

#include <memory>

#include "pdf/pdf_document.h"
#include "pdf/pdf_page.h"
#include "pdf/text_runs.h"
#include "support/pdf_builder.h"

using namespace kelvra;
using kelvra::test::PageSpec;
using kelvra::test::TextLine;

namespace {

constexpr double kHello12 = (722 + 556 + 222 + 222 + 556) * 12 / 1000.0;  // "Hello" at 12 pt
constexpr double kWorld12 = (944 + 556 + 333 + 222 + 556) * 12 / 1000.0;  // "World"

std::vector<pdf::TextRun> runs_of(const PageSpec& spec) {
    pdf::PdfDocument doc(std::make_shared<const pdf::Bytes>(test::build_pdf({spec})));
    pdf::PdfPage page(doc, 0);
    return pdf::text_runs(page);
}

TextLine line(double x, double y, std::string text, double angle = 0) {
    TextLine l;
    l.x = x, l.y = y, l.text = std::move(text), l.angle = angle;
    return l;
}

}  // namespace

TEST(TextRuns, GeometryIsInUserSpaceWhateverThePageRotation) {
    for (int rotate : {0, 90, 180, 270}) {
        SCOPED_TRACE("rotate " + std::to_string(rotate));
        PageSpec spec;
        spec.rotate = rotate;
        spec.lines = {line(100, 700, "Hello")};
        auto runs = runs_of(spec);
        ASSERT_EQ(runs.size(), 1u);
        const auto& r = runs[0];
        EXPECT_EQ(r.str, "Hello");
        EXPECT_NEAR(r.x, 100, 0.01);
        EXPECT_NEAR(r.y, 700, 0.01);
        EXPECT_NEAR(r.width, kHello12, 0.01);
        EXPECT_NEAR(r.height, 12, 0.01);
        EXPECT_NEAR(r.transform[0], 12, 1e-3);
        EXPECT_NEAR(r.transform[1], 0, 1e-3);
        EXPECT_NEAR(r.transform[3], 12, 1e-3);
        EXPECT_NEAR(r.transform[4], 100, 0.01);
        EXPECT_NEAR(r.transform[5], 700, 0.01);
        EXPECT_NE(r.fontName.find("Helvetica"), std::string::npos) << r.fontName;
        EXPECT_TRUE(r.hasEOL);
    }
}

TEST(TextRuns, TheViewFrameStartsAtTheShownBoxCorner) {
    // The view lays text out from the lower left corner of the box the page is shown through;
    // in user space the crop box (or a media box not at 0,0) starts elsewhere.
    struct Case {
        const char* name;
        std::vector<double> crop, media;
        double dx, dy;
    } cases[] = {
        {"no boxes moved", {}, {}, 0, 0},
        {"crop box at 36,36", {36, 36, 560, 800}, {}, 36, 36},
        {"media box at 100,50", {}, {100, 50, 712, 842}, 100, 50},
        {"crop box beyond the media box corner", {10, 20, 600, 780}, {30, 0, 612, 792}, 30, 20},
    };
    for (const auto& c : cases) {
        PageSpec spec;
        spec.crop_box = c.crop;
        spec.media_box = c.media;
        spec.lines = {line(200, 400, "Hello")};
        pdf::PdfDocument doc(std::make_shared<const pdf::Bytes>(test::build_pdf({spec})));
        pdf::PdfPage page(doc, 0);
        auto user = pdf::text_runs(page, pdf::RunDetail::GlyphBoxes);
        auto view = pdf::view_text_runs(page, pdf::RunDetail::GlyphBoxes);
        ASSERT_EQ(view.size(), 1u) << c.name;
        EXPECT_NEAR(user[0].x, 200, 0.01) << c.name;
        EXPECT_NEAR(view[0].x, 200 - c.dx, 0.01) << c.name;
        EXPECT_NEAR(view[0].y, 400 - c.dy, 0.01) << c.name;
        EXPECT_NEAR(view[0].transform[4], 200 - c.dx, 0.01) << c.name;
        EXPECT_NEAR(view[0].transform[5], 400 - c.dy, 0.01) << c.name;
        ASSERT_EQ(view[0].glyphs.size(), 5u) << c.name;
        EXPECT_NEAR(view[0].glyphs[0].quad[0], 200 - c.dx, 0.01) << c.name;
        EXPECT_NEAR(view[0].glyphs[0].quad[1], user[0].glyphs[0].quad[1] - c.dy, 0.01) << c.name;
    }
}

TEST(TextRuns, RotatedTextRunsAlongItsBaseline) {
    PageSpec spec;
    spec.lines = {line(300, 200, "Hello", 90)};
    auto runs = runs_of(spec);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].str, "Hello");
    EXPECT_NEAR(runs[0].x, 300, 0.01);
    EXPECT_NEAR(runs[0].y, 200, 0.01);
    EXPECT_NEAR(runs[0].width, kHello12, 0.01);
    EXPECT_NEAR(runs[0].transform[0], 0, 1e-3);
    EXPECT_NEAR(runs[0].transform[1], 12, 1e-3);
    EXPECT_NEAR(runs[0].transform[2], -12, 1e-3);
}

TEST(TextRuns, RunsAreCutAtFontLineAndWideGapsAndJoinedAcrossNarrowOnes) {
    struct Case {
        const char* name;
        std::vector<TextLine> lines;
        std::vector<std::pair<std::string, bool>> expected;  // str, hasEOL
    };
    const double space = 278 * 12 / 1000.0;
    TextLine bold = line(72 + kHello12 + space, 700, "World");
    bold.bold = true;
    std::vector<Case> cases = {
        // Two text objects on one baseline, a word space apart: one run, the gap read as a space.
        {"word gap", {line(72, 700, "Hello"), line(72 + kHello12 + space, 700, "World")}, {{"Hello World", true}}},
        // Touching: no space invented.
        {"touching", {line(72, 700, "Hello"), line(72 + kHello12, 700, "World")}, {{"HelloWorld", true}}},
        // A wide gap (a table column) ends the run but not the line.
        {"column gap", {line(72, 700, "Hello"), line(300, 700, "World")}, {{"Hello", false}, {"World", true}}},
        // A font change ends the run, not the line.
        {"font change", {line(72, 700, "Hello"), bold}, {{"Hello", false}, {"World", true}}},
        // The next baseline is a new line.
        {"new line", {line(72, 700, "Hello"), line(72, 686, "World")}, {{"Hello", true}, {"World", true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PageSpec spec;
        spec.lines = c.lines;
        auto runs = runs_of(spec);
        ASSERT_EQ(runs.size(), c.expected.size());
        for (std::size_t i = 0; i < runs.size(); ++i) {
            EXPECT_EQ(runs[i].str, c.expected[i].first);
            EXPECT_EQ(runs[i].hasEOL, c.expected[i].second) << i;
        }
    }
    // The joined run spans both words.
    PageSpec spec;
    spec.lines = {line(72, 700, "Hello"), line(72 + kHello12 + space, 700, "World")};
    EXPECT_NEAR(runs_of(spec)[0].width, kHello12 + space + kWorld12, 0.01);
}

TEST(TextRuns, SeveralContentStreamsAndInvisibleTextKeepDrawingOrder) {
    PageSpec spec;
    TextLine a = line(72, 700, "First"), b = line(72, 650, "Second"), c = line(72, 600, "Hidden");
    b.stream = 1;
    c.stream = 2;
    c.invisible = true;  // an OCR layer's text is drawn invisibly and still belongs to the page
    spec.lines = {a, b, c};
    auto runs = runs_of(spec);
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].str, "First");
    EXPECT_EQ(runs[1].str, "Second");
    EXPECT_NEAR(runs[1].y, 650, 0.01);
    EXPECT_EQ(runs[2].str, "Hidden");
}

TEST(TextRuns, LatinOneTextComesBackAsUtf8) {
    PageSpec spec;
    spec.lines = {line(72, 700, "Café déjà vu")};
    auto runs = runs_of(spec);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].str, "Café déjà vu");
}
