/*
 * Checks the two halves of replacing text in a region of a page: turning a model's free-form
 * answer into text, font and size, and swapping the old words in a PDF for new ones. The PDF tests
 * build a small document, pass boxes to replaceTextRegionsRemovingOld and read the result back
 * through PdfFile, as extracted text, as a font list and as pixels. Boxes are in points from the
 * bottom left of the page as displayed, with the page counted from 0, while PdfFile counts pages
 * from 1. Extracted text shows which words are really in the file; the pixels show where the new
 * ones landed.
 */
#include "editing/text_regions.h"

#include <gtest/gtest.h>

#include "support/outside_readers.h"
#include "support/pdf_builder.h"

namespace kelvra::editing {
namespace {

using test::PdfFile;

TEST(TextRegions, ReadsTheModelsAnswer) {
    struct Case {
        const char* name;
        std::string answer;
        RegionReading expected;
    };
    // The font kinds map to fixed faces: serif to Merriweather, monospace to Roboto Mono, and
    // sans-serif or no font to Roboto. Sizes are rounded, so 10.6 becomes 11. A size of 72 is
    // kept, but 80, 5.9 and a size given as text all become 12. Without a text member the trimmed
    // answer itself becomes the text, yet a font in the same JSON still counts. Answers that hold
    // no readable JSON are kept as plain text, not refused.
    const Case cases[] = {
        {"json in prose", "Sure! {\"text\": \"Line one\\nLine two\", \"font\": \"serif\", \"bold\": false, \"estimatedSize\": 10.6} done",
         {"Line one\nLine two", "Merriweather", 11}},
        {"fenced json", "```json\n{\"text\": \"x = 1\", \"font\": \"monospace\", \"estimatedSize\": 9}\n```",
         {"x = 1", "Roboto Mono", 9}},
        {"sans-serif", "{\"text\": \"Hi\", \"font\": \"sans-serif\", \"estimatedSize\": 14}", {"Hi", "Roboto", 14}},
        {"size too large", "{\"text\": \"Big\", \"font\": \"serif\", \"estimatedSize\": 80}", {"Big", "Merriweather", 12}},
        {"size too small", "{\"text\": \"Tiny\", \"estimatedSize\": 5.9}", {"Tiny", "Roboto", 12}},
        {"size at the bounds", "{\"text\": \"Edge\", \"estimatedSize\": 72}", {"Edge", "Roboto", 72}},
        {"size not a number", "{\"text\": \"S\", \"estimatedSize\": \"12pt\"}", {"S", "Roboto", 12}},
        {"no text member", "{\"font\": \"serif\"}", {"{\"font\": \"serif\"}", "Merriweather", 12}},
        {"no json", "  The page says Hello  ", {"The page says Hello", "Roboto", 12}},
        {"broken json", "{text: oops}", {"{text: oops}", "Roboto", 12}},
        {"braces reversed", "} nothing {", {"} nothing {", "Roboto", 12}},
    };
    for (const Case& c : cases) {
        const RegionReading r = parse_region_reading(c.answer);
        EXPECT_EQ(r.text, c.expected.text) << c.name;
        EXPECT_EQ(r.font, c.expected.font) << c.name;
        EXPECT_EQ(r.fontSize, c.expected.fontSize) << c.name;
    }
}

TEST(TextRegions, PromptAsksForTheJsonShape) {
    const std::string prompt = region_reading_prompt();
    // Pins the very start of the prompt, since position 0 makes rfind a prefix test.
    EXPECT_EQ(prompt.rfind("Analyze this text image and respond in this exact JSON format:\n{\n  \"text\": ", 0), 0u);
    // Pins the end of the JSON shape and the blank line that sets it apart from the instructions
    // after it.
    EXPECT_NE(prompt.find("  \"estimatedSize\": number (approximate point size)\n}\n\nRead the text exactly"),
              std::string::npos);
}

// Counts pixels whose three colour channels are all below 100, so white paper and light edge
// smoothing stay out. The right and bottom edges are exclusive, and the box is clipped to the
// raster, so a box that hangs over the page edge reads no pixel outside it.
int dark_pixels(const PdfFile::Raster& r, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = std::max(0, y0); y < std::min(r.height, y1); ++y)
        for (int x = std::max(0, x0); x < std::min(r.width, x1); ++x) {
            const auto p = r.at(x, y);
            if (p[0] < 100 && p[1] < 100 && p[2] < 100) ++n;
        }
    return n;
}

struct RegionCase {
    const char* name;
    test::PageSpec page;
    double shownHeight;        // the page's height as displayed
    ShownTextEdit edit;        // over the old line as displayed
};

// The old words leave the file, the other line stays, the new words land inside the box.
TEST(TextRegions, OldTextIsGoneAndNewTextSitsInTheBox) {
    test::PageSpec plain;
    plain.lines = {{72, 700, 12, "Secret old wording", false, 0, 0}, {72, 600, 12, "Keep this line", false, 0, 0}};
    test::PageSpec cropped = plain;
    cropped.crop_box = {50, 100, 500, 750};  // shown from (50, 100): the old line at (22, 600)
    // Turning by 90 makes the old height the shown width. The old line starts 72 points below the
    // shown top at x 700; its edit box spans x 690 to 780 and, counted from the top, 612 - 412 -
    // 140 = 60 to 200.
    test::PageSpec turned = plain;
    turned.rotate = 90;  // shown 792 x 612; the old line runs down at x 700, from 72 below the top
    const RegionCase cases[] = {
        {"plain", plain, 792, {0, 68, 694, 200, 20, "Fresh words", 12, "Helvetica"}},
        {"crop box off the origin", cropped, 650, {0, 18, 594, 200, 20, "Fresh words", 12, "Times-Roman"}},
        {"rotated page", turned, 612, {0, 690, 412, 90, 140, "Fresh\nwords", 12, "Courier"}},
    };
    for (const RegionCase& c : cases) {
        const ShownTextResult out = replaceTextRegionsRemovingOld(test::build_pdf({c.page}), {c.edit});
        const PdfFile f(out.pdf);
        EXPECT_EQ(f.qpdf_check().status, 0) << c.name << f.qpdf_check().output;
        // Text extraction finds words that are merely covered up, so a missing "Secret" proves
        // removal and not just a patch painted over it.
        const std::string text = f.text(1);
        EXPECT_EQ(text.find("Secret"), std::string::npos) << c.name << text;
        EXPECT_EQ(text.find("wording"), std::string::npos) << c.name << text;
        EXPECT_NE(text.find("Fresh"), std::string::npos) << c.name << text;
        EXPECT_NE(text.find("Keep this line"), std::string::npos) << c.name << text;
        // The three faces used here, Helvetica, Times-Roman and Courier, must be served without a
        // fallback.
        EXPECT_TRUE(out.fallbackFonts.empty()) << c.name;

        const PdfFile::Raster r = f.render(1);
        // The box counts y up from the bottom and the raster counts down from the top, at one
        // pixel per point. For the plain page the rows run from 792 - 694 - 20 = 78 to 792 - 694 =
        // 98.
        const int x0 = static_cast<int>(c.edit.x), y0 = static_cast<int>(c.shownHeight - c.edit.y - c.edit.height);
        const int x1 = static_cast<int>(c.edit.x + c.edit.width), y1 = static_cast<int>(c.shownHeight - c.edit.y);
        // Extracted text says nothing about position; dark pixels inside the box do. The kept line
        // lies outside the box and cannot add to the count.
        EXPECT_GT(dark_pixels(r, x0, y0, x1, y1), 20) << c.name;
    }
}

// Lines set 14 points apart: a box around the middle one that reaches the descenders above and the
// capitals below takes none of the neighbours' text.
TEST(TextRegions, CloselySetNeighbouringLinesStayText) {
    test::PageSpec page;
    page.lines = {{72, 714, 12, "Gap quietly jumping", false, 0, 0},
                  {72, 700, 12, "Middle line to replace", false, 0, 0},
                  {72, 686, 12, "Tall Heavy", false, 0, 0}};
    // The box covers y 693 to 713. The baseline above is at 714, so its descenders dip into the
    // box, and the capitals on the baseline at 686 rise into it. Removing whatever merely touches
    // the box would therefore take the neighbours too.
    const ShownTextResult out =
        replaceTextRegionsRemovingOld(test::build_pdf({page}), {{0, 68, 693, 200, 20, "New middle", 10, "Helvetica"}});
    const std::string text = PdfFile(out.pdf).text(1);
    EXPECT_EQ(text.find("Middle"), std::string::npos) << text;
    EXPECT_NE(text.find("New middle"), std::string::npos) << text;
    EXPECT_NE(text.find("Gap quietly jumping"), std::string::npos) << text;
    EXPECT_NE(text.find("Tall Heavy"), std::string::npos) << text;
}

TEST(TextRegions, EditsOnMissingPagesAreSkipped) {
    test::PageSpec page;
    page.lines = {{72, 700, 12, "Stays put", false, 0, 0}};
    // Index 5 names the sixth page of a one-page document. The edit is passed over without an
    // error, and the output is still a valid PDF.
    const ShownTextResult out = replaceTextRegionsRemovingOld(test::build_pdf({page}), {{5, 68, 694, 200, 20, "x", 12, "Helvetica"}});
    const PdfFile f(out.pdf);
    EXPECT_EQ(f.qpdf_check().status, 0);
    EXPECT_NE(f.text(1).find("Stays put"), std::string::npos);
}

TEST(TextRegions, InstalledFontsAreEmbeddedAndMissingOnesFallBackToHelvetica) {
    // Depends on the fonts of the machine, so the test is skipped, not failed, where this one is
    // absent.
    if (installed_font_program("DejaVu Sans").empty()) GTEST_SKIP() << "DejaVu Sans is not installed";
    // Font names match without regard to case; an unknown name gives an empty program, not an
    // exception.
    EXPECT_FALSE(installed_font_program("dejavu sans").empty());
    EXPECT_TRUE(installed_font_program("Kelvra Unknown Face").empty());

    test::PageSpec page;
    page.lines = {{72, 700, 12, "Old", false, 0, 0}, {72, 600, 12, "Older", false, 0, 0}};
    const ShownTextResult out = replaceTextRegionsRemovingOld(
        test::build_pdf({page}), {{0, 68, 694, 200, 20, "Installed face", 12, "DejaVu Sans"},
                                  {0, 68, 594, 200, 20, "Fallback face", 12, "Kelvra Unknown Face"}});
    // Just the missing name is reported, so a caller can tell the user which face was replaced.
    EXPECT_EQ(out.fallbackFonts, std::vector<std::string>{"Kelvra Unknown Face"});
    const PdfFile f(out.pdf);
    EXPECT_EQ(f.qpdf_check().status, 0);
    const std::string fonts = f.fonts();
    EXPECT_NE(fonts.find("DejaVu Sans"), std::string::npos) << fonts;
    EXPECT_EQ(fonts.find("Condensed"), std::string::npos) << fonts;  // the regular face is chosen
    EXPECT_NE(fonts.find("Helvetica"), std::string::npos) << fonts;
    const std::string text = f.text(1);
    EXPECT_NE(text.find("Installed face"), std::string::npos) << text;
    EXPECT_NE(text.find("Fallback face"), std::string::npos) << text;
}

}  // namespace
}  // namespace kelvra::editing
