/*
 * Checks that place_as_shown rewrites notes and paths in place, from points measured on the page
 * as displayed (cropped, turned) to points measured from the media box's top-left corner. One test
 * compares converted numbers; the other also draws the note and reads its place back with
 * pdftotext.
 */
#include "editing/shown_marks.h"

#include <gtest/gtest.h>

#include <regex>

#include "support/outside_readers.h"
#include "support/pdf_builder.h"

namespace kelvra::editing {
namespace {

test::PageSpec page(int rotate, std::vector<double> crop = {}) {
    test::PageSpec p;
    p.rotate = rotate;
    p.crop_box = std::move(crop);
    return p;
}

TEST(ShownMarks, PointsOfTheShownPageBecomeMediaBoxTopBased) {
    struct Case {
        const char* page;
        test::PageSpec spec;
        // For the cropped quarter turn, shown y 20 runs right from the crop's left edge, 50 + 20 =
        // 70; shown x 10 runs up from its bottom, 100 + 10 = 110, which is 792 - 110 = 682 from
        // the top.
        PathPoint shown, expected;
    } cases[] = {
        {"upright", page(0), {100, 100}, {100, 100}},
        {"cropped", page(0, {50, 100, 562, 742}), {10, 20}, {60, 70}},
        {"turned 90", page(90), {100, 30}, {30, 692}},
        {"cropped and turned 90", page(90, {50, 100, 562, 742}), {10, 20}, {70, 682}},
        {"turned 180", page(180), {100, 30}, {512, 762}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        std::vector<StickyNote> notes;
        std::vector<FreehandPath> paths{{0, {c.shown, c.shown}, "#000000", 2}};
        place_as_shown(test::build_pdf({c.spec}), notes, paths);
        EXPECT_NEAR(paths[0].points[0].x, c.expected.x, 0.01);
        EXPECT_NEAR(paths[0].points[0].y, c.expected.y, 0.01);
    }
}

TEST(ShownMarks, ANoteLandsWhereItWasPutOnATurnedCroppedPage) {
    const Bytes source = test::build_pdf({page(90, {50, 100, 562, 742})});
    std::vector<StickyNote> notes{{0, 10, 20, 120, 80, "yellow", "Shown"}};
    std::vector<FreehandPath> paths{{3, {{1, 1}, {2, 2}}, "", 1}};  // a page the document lacks: left alone
    place_as_shown(source, notes, paths);
    EXPECT_NEAR(notes[0].x, 70, 0.01);
    // The shown right edge, 10 + 120 = 130, becomes the top: 792 - (100 + 130) = 562.
    EXPECT_NEAR(notes[0].y, 562, 0.01);
    EXPECT_NEAR(notes[0].width, 80, 0.01);  // a quarter turn swaps the sides
    EXPECT_NEAR(notes[0].height, 120, 0.01);
    EXPECT_EQ(paths[0].points[0].x, 1);

    // Drawn, the note's text lies inside the box it was put in on the page as shown.
    test::PdfFile f(addAnnotationsBatch(source, notes, {}));
    const std::string html = test::run_tool("pdftotext -cropbox -bbox " + f.path() + " -").output;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(html, m, std::regex(R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">Shown</word>)re")))
        << html;
    // Limits are the box as first placed, before conversion: x 10 to 10 + 120, y 20 to 20 + 80.
    EXPECT_GE(std::stod(m[1]), 10);
    EXPECT_LE(std::stod(m[3]), 130);
    EXPECT_GE(std::stod(m[2]), 20);
    EXPECT_LE(std::stod(m[4]), 100);
}

}  // namespace
}  // namespace kelvra::editing
