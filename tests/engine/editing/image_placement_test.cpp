// Pictures placed on the page as it is shown: read back by an outside renderer on plain, turned
// and cropped pages.
#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "editing/drawing.h"
#include "pdf/pdf_document.h"
#include "support/outside_readers.h"
#include "support/pdf_builder.h"

namespace kelvra::editing {
namespace {

using test::PdfFile;

bool dark(const std::array<int, 3>& p) { return p[0] < 90 && p[1] < 90 && p[2] < 90; }
bool light(const std::array<int, 3>& p) { return p[0] > 200 && p[1] > 200 && p[2] > 200; }

// A 40 × 40 pixel picture whose top half is black and bottom half white: which way up it lands
// shows whether it was turned with the page.
Bytes top_half_black(pdf::ImageFormat format) {
    test::PageSpec page;
    page.width = page.height = 20;
    page.covers = {{0, 10, 20, 20}};
    const pdf::PdfDocument doc(std::make_shared<const Bytes>(test::build_pdf({page})));
    return doc.render(0, 2, format);
}

TEST(ImagePlacement, LandsUprightWhereItWasPlacedOnTheShownPage) {
    const Bytes png = top_half_black(pdf::ImageFormat::Png);
    const Bytes jpeg = top_half_black(pdf::ImageFormat::Jpeg);
    struct Case {
        const char* name;
        int rotate;
        std::vector<double> media, crop;
        std::array<double, 4> box;  // x, y, width, height on the shown page
    } cases[] = {
        {"plain", 0, {}, {}, {100, 150, 120, 80}},
        {"turned 90", 90, {}, {}, {500, 100, 160, 120}},
        {"turned 180", 180, {}, {}, {60, 600, 100, 100}},
        {"turned 270", 270, {}, {}, {40, 400, 200, 90}},
        {"crop box from (100, 100)", 0, {}, {100, 100, 400, 500}, {20, 30, 100, 60}},
        {"crop box from (36, 36), turned 90", 90, {}, {36, 36, 576, 756}, {600, 400, 100, 120}},
        {"media box from (-40, -30)", 0, {-40, -30, 612, 792}, {}, {30, 700, 90, 60}},
        {"flush with the bottom-right corner", 0, {}, {}, {512, 712, 100, 80}},
    };
    for (const Case& c : cases) {
        for (ImageKind kind : {ImageKind::Png, ImageKind::Jpeg}) {
            SCOPED_TRACE(std::string(c.name) + (kind == ImageKind::Png ? " (PNG)" : " (JPEG)"));
            test::PageSpec page;
            page.rotate = c.rotate;
            page.media_box = c.media;
            page.crop_box = c.crop;
            const auto [x, y, w, h] = c.box;
            PdfFile f(addImage(test::build_pdf({page}), kind == ImageKind::Png ? png : jpeg, kind,
                               ImagePlacement{0, x, y, w, h, {}}));
            ASSERT_EQ(f.qpdf_check().status, 0);
            const auto r = f.render(1);  // 72 dpi: a pixel per point
            ASSERT_GT(r.width, 0);
            const auto at = [&](double px, double py) { return r.at(static_cast<int>(px), static_cast<int>(py)); };
            EXPECT_TRUE(dark(at(x + w / 2, y + h / 4))) << "top half";
            EXPECT_TRUE(dark(at(x + 3, y + 3))) << "top-left corner";
            EXPECT_TRUE(dark(at(x + w - 3, y + 3))) << "top-right corner";
            EXPECT_TRUE(light(at(x + w / 2, y + 3 * h / 4))) << "bottom half";
            // Nothing outside the box (where the page goes on).
            if (x >= 4) {
                EXPECT_TRUE(light(at(x - 4, y + h / 4))) << "left of the box";
            }
            if (x + w + 4 < r.width) {
                EXPECT_TRUE(light(at(x + w + 4, y + h / 4))) << "right of the box";
            }
            if (y >= 4) {
                EXPECT_TRUE(light(at(x + w / 2, y - 4))) << "above the box";
            }
        }
    }
}

TEST(ImagePlacement, KindIsToldByContent) {
    struct Case {
        const char* name;
        Bytes bytes;
        std::optional<ImageKind> kind;
    } cases[] = {
        {"PNG", top_half_black(pdf::ImageFormat::Png), ImageKind::Png},
        {"JPEG", top_half_black(pdf::ImageFormat::Jpeg), ImageKind::Jpeg},
        {"PDF", test::hello_pdf(), std::nullopt},
        {"PNG signature cut short", {0x89, 'P', 'N', 'G'}, std::nullopt},
        {"empty", {}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(image_kind(c.bytes), c.kind) << c.name;
}

// A PNG's samples are stored compressed: embedded raw, an 800 × 300 picture of flat colour took
// 720 KB of file.
TEST(ImagePlacement, PngSamplesAreStoredCompressed) {
    test::PageSpec picture;
    picture.width = 400;
    picture.height = 150;
    picture.covers = {{20, 20, 100, 40}};
    const Bytes png = pdf::PdfDocument(std::make_shared<const Bytes>(test::build_pdf({picture}))).render(0, 2, pdf::ImageFormat::Png);
    const Bytes out = addImage(test::hello_pdf(), png, ImageKind::Png, {.pageIndex = 0, .x = 50, .y = 50, .width = 200, .height = 75});
    EXPECT_LT(out.size(), 60'000u);
    PdfFile f(out);
    EXPECT_EQ(0, f.qpdf_check().status) << f.qpdf_check().output;
    const auto list = test::run_tool("pdfimages -list " + f.path()).output;
    EXPECT_NE(std::string::npos, list.find(" 800   300 ")) << list;  // every sample still there
}

}  // namespace
}  // namespace kelvra::editing
