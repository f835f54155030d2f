// Making documents smaller, judged by outside readers (qpdf, poppler) and by the objects written.
#include "editing/shrink.h"

#include <gtest/gtest.h>
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <cmath>
#include <functional>
#include <optional>
#include <sstream>

#include "core/user_error.h"
#include "editing/edit_document.h"
#include "editing/page_operations.h"
#include "editing/watermark_scope.h"
#include "support/pdf_builder.h"
#include "support/pdf_tools.h"
#include "support/plain_pdf.h"

namespace kelvra::editing {
namespace {

// One page of 144 points square: unfiltered text and a raw 600 × 600 image over it (300 dpi).
Bytes plain_document() { return test::plain_pdf({}); }

// An empty user password lets readers open the result without a prompt, while the owner password
// still makes qpdf write 256-bit encryption. The trailing "-" sends the PDF to standard output,
// which becomes the returned bytes.
Bytes encrypted(const Bytes& plain) {
    const std::string out = test::run_on_pdf("qpdf --encrypt '' owner-secret 256 -- {} -", plain, true).output;
    return Bytes(out.begin(), out.end());
}

// One row of `pdfimages -list`: the fields that matter here.
struct ListedImage {
    // Stored size in pixels, not the size the image is drawn at on the page.
    int width = 0, height = 0;
    std::string encoding;  // "jpeg", "image" (Flate or none), ...
};

// Fields are split on white space, so this relies on the column order of the poppler tool. An
// empty result means that no row could be parsed.
std::vector<ListedImage> listed_images(const Bytes& pdf) {
    std::istringstream lines(test::run_on_pdf("pdfimages -list {}", pdf, true).output);
    std::vector<ListedImage> images;
    std::string line;
    // The first two lines are the column names and a ruler of dashes, not images.
    for (int skip = 0; skip < 2 && std::getline(lines, line); ++skip) {
    }
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string page, num, type, color, comp, bpc;
        ListedImage image;
        // The columns after the encoding are left unread. A line with too few fields, or with text
        // where a size belongs, fails the extraction and is dropped.
        if (fields >> page >> num >> type >> image.width >> image.height >> color >> comp >> bpc >> image.encoding)
            images.push_back(image);
    }
    return images;
}

// The filter of page 1's content stream ("none" without one).
std::string content_filter(const Bytes& pdf) {
    // Reads the name through MuPDF. A page without a filter gives "none", and so does a filter
    // held as an array, because just a plain name is taken.
    EditDocument doc = EditDocument::load(pdf);
    pdf_obj* page = doc.page_object(0);
    std::string name = "none";
    mupdf(doc.ctx(), [&](fz_context* c) noexcept {
        pdf_obj* contents = pdf_dict_get(c, page, PDF_NAME(Contents));
        // A page may split its content over several streams; the first one stands for the rest.
        if (pdf_is_array(c, contents)) contents = pdf_array_get(c, contents, 0);
        pdf_obj* filter = pdf_dict_get(c, contents, PDF_NAME(Filter));
        if (pdf_is_name(c, filter)) name = pdf_to_name(c, filter);
    });
    return name;
}

TEST(Shrink, RulesForEachKindOfInput) {
    const Bytes plain = plain_document();
    const Bytes locked = encrypted(plain);
    // The same image shown 2 inches wide on a Letter page: what it is drawn at decides, not the page.
    const Bytes small_on_letter = test::plain_pdf({.width = 612, .height = 792, .image_x = 72, .image_y = 500});
    // Stops the test early when qpdf is absent or refuses. The minimum with the size keeps the
    // iterator inside the buffer when there was no output at all.
    ASSERT_EQ(std::string(locked.begin(), locked.begin() + std::min<std::size_t>(4, locked.size())), "%PDF") << "qpdf could not encrypt the fixture";
    struct Case {
        const char* name;
        const Bytes* input;
        // Without a preset, options.images stays unset and the shrink is lossless.
        std::optional<std::string> preset;
        std::function<void(const Bytes&)> check;
        bool shrinks = true;  // qpdf's encryption already compressed the streams losslessly
    };
    // The expected widths follow from the drawn size: 600 pixels over 144 points (2 inches) are
    // 300 dpi. A preset of 150 dpi therefore leaves 2 × 150 = 300 pixels, 200 dpi leaves 400, and
    // 100 dpi leaves 200.
    const std::vector<Case> cases = {
        {"lossless: unfiltered streams compressed, the image kept pixel for pixel", &plain, std::nullopt,
         [](const Bytes& out) {
             EXPECT_EQ(content_filter(out), "FlateDecode");
             auto images = listed_images(out);
             ASSERT_EQ(images.size(), 1u);
             EXPECT_EQ(images[0].width, 600);
             EXPECT_EQ(images[0].encoding, "image");  // not lossy
         }},
        {"medium: a 300 dpi image downsampled to 150 dpi and stored as JPEG", &plain, "medium",
         [](const Bytes& out) {
             EXPECT_EQ(content_filter(out), "FlateDecode");
             auto images = listed_images(out);
             ASSERT_EQ(images.size(), 1u);
             EXPECT_EQ(images[0].width, 300);
             EXPECT_EQ(images[0].height, 300);
             EXPECT_EQ(images[0].encoding, "jpeg");
         }},
        {"the size an image is shown at decides, not the page it is on", &small_on_letter, "medium",
         [](const Bytes& out) { EXPECT_EQ(listed_images(out).at(0).width, 300); }},
        {"high: 200 dpi", &plain, "high",
         [](const Bytes& out) {
             auto images = listed_images(out);
             ASSERT_EQ(images.size(), 1u);
             EXPECT_EQ(images[0].width, 400);
         }},
        {"encrypted input stays encrypted, lossless", &locked, std::nullopt,
         [](const Bytes& out) { EXPECT_EQ(test::pdfinfo_field(out, "Encrypted").substr(0, 3), "yes"); }, false},
        {"encrypted input stays encrypted, images lighter", &locked, "low",
         [](const Bytes& out) {
             EXPECT_EQ(test::pdfinfo_field(out, "Encrypted").substr(0, 3), "yes");
             // "low" means 100 dpi, and 2 inches at 100 dpi are 200 pixels. This shows that the
             // images are still resampled when the input is encrypted.
             EXPECT_EQ(listed_images(out).at(0).width, 200);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShrinkOptions options;
        if (c.preset) options.images = raster_preset(*c.preset);
        // Every case goes through the same call and the same outside checks first; the case's own
        // check comes last and can count on a one-page result.
        const Bytes out = shrink_pdf(*c.input, options);
        const auto check = test::qpdf_check(out);
        EXPECT_EQ(check.status, 0) << check.output;
        if (c.shrinks) {
            EXPECT_TRUE((SizeChange{c.input->size(), out.size()}.smaller())) << out.size() << " of " << c.input->size();
        }
        const auto text = test::pdftotext_pages(out);
        ASSERT_EQ(text.size(), 1u);
        // The page's words must still be extractable, so that a smaller file is not bought by
        // losing its text.
        EXPECT_NE(text[0].find("Shrink me"), std::string::npos);
        c.check(out);
    }
}

// Uses qpdf's own strongest lossless settings here, fresh Flate data plus object streams, as the
// upper limit for the engine's output.
TEST(Shrink, LosslessIsNoLargerThanQpdfsRecompression) {
    const Bytes plain = plain_document();
    const std::string qpdf = test::run_on_pdf("qpdf --recompress-flate --object-streams=generate {} -", plain, true).output;
    // rfind with position 0 is a "starts with" test. It keeps an error message from qpdf from
    // being measured as if it were a PDF.
    ASSERT_EQ(qpdf.rfind("%PDF", 0), 0u);
    EXPECT_LE(shrink_pdf(plain).size(), qpdf.size());
}

TEST(Shrink, AResultThatGrowsIsReportedAsNotSmaller) {
    // A tiny file gains more from the rewrite (object stream, cross-reference stream) than it saves.
    const Bytes tiny = test::raw_pdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>",
        "<< /Length 17 >>\nstream\n0 0 m 100 100 l S\nendstream",
    });
    // The pair holds the size before and the size after, in that order; swapping them would turn
    // growth into a saving.
    const SizeChange change{tiny.size(), shrink_pdf(tiny).size()};
    EXPECT_FALSE(change.smaller());
    EXPECT_LT(change.reduction(), 0);
    EXPECT_FALSE((SizeChange{100, 100}.smaller()));  // equal is not smaller either
    // The reduction is the saved share of the old size: (200 - 50) / 200 = 0.75. Growth makes it
    // negative, as checked above.
    EXPECT_DOUBLE_EQ((SizeChange{200, 50}.reduction()), 0.75);
}

// Each page is replaced by one picture of how it is displayed, so rotation and crop box are
// absorbed into the new page's size.
TEST(Shrink, ReduceSizeRebuildsPagesAsShownInJpeg) {
    struct Case {
        const char* name;
        test::PageSpec page;
        double width, height;  // the new page, points
    };
    test::PageSpec rotated;
    rotated.rotate = 90;
    rotated.lines.push_back({.x = 72, .y = 700, .text = "Turned"});
    test::PageSpec cropped;
    // The corners are left, bottom, right, top: 400 - 100 = 300 points wide and 550 - 150 = 400
    // high.
    cropped.crop_box = {100, 150, 400, 550};
    cropped.lines.push_back({.x = 120, .y = 500, .text = "Cropped"});
    const std::vector<Case> cases = {
        {"a page rotated by 90 comes out upright with its sides swapped", rotated, 792, 612},
        {"a crop box away from 0,0 gives the page its size", cropped, 300, 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A second, default page makes the progress calls and the image count cover more than one
        // page.
        const Bytes in = test::build_pdf(std::vector<test::PageSpec>{c.page, test::PageSpec{}});
        std::vector<int> seen;
        const Bytes out = reduce_size(in, raster_preset("low"), [&](int done, int total) {
            EXPECT_EQ(total, 2);
            seen.push_back(done);
        });
        // Progress counts finished pages from 1, one call per page and in order.
        EXPECT_EQ(seen, (std::vector<int>{1, 2}));
        EXPECT_EQ(test::qpdf_check(out).status, 0);
        // The rotation must be 0, since the picture is already upright; a rotation kept from the
        // source would turn it a second time. The run of spaces in the key matches how pdfinfo
        // pads the page number.
        EXPECT_EQ(test::pdfinfo_field(out, "Page    1 rot", "-f 1 -l 1"), "0");
        const std::string size = test::pdfinfo_field(out, "Page    1 size", "-f 1 -l 1");
        // Compared as a prefix, because pdfinfo writes the unit, and sometimes a paper name, after
        // the two numbers.
        EXPECT_EQ(size.rfind(std::to_string(static_cast<int>(c.width)) + " x " + std::to_string(static_cast<int>(c.height)), 0), 0u)
            << size;
        auto images = listed_images(out);
        ASSERT_EQ(images.size(), 2u);
        EXPECT_EQ(images[0].encoding, "jpeg");
        // "low" is 100 dpi and a point is 1/72 inch: 792 points give 1100 pixels, and 300 points
        // give 416.67, hence the tolerance of one pixel.
        EXPECT_NEAR(images[0].width, c.width * 100 / 72, 1) << "100 dpi";
        EXPECT_EQ(test::pdftotext_pages(out)[0], "");  // no text layer
    }
}

TEST(Shrink, UnknownPresetIsRefused) {
    EXPECT_THROW(raster_preset("tiny"), UserError);
}

TEST(WatermarkScope, PagesForEachChoice) {
    struct Case {
        WatermarkScope scope;
        int pages;
        std::vector<int> indices;
    };
    // The scope holds the kind, the current page, and From and To, all counted from 1, while the
    // resulting indices count from 0. "all" comes back as an empty list, not as ten indices. Pages
    // past the end are pulled back to the last one: current page 12 of 10 gives index 9, and a
    // range of 40 to 50 gives index 9 too.
    const std::vector<Case> cases = {
        {{"all", 3, 1, 1}, 10, {}},
        {{"current", 3, 1, 1}, 10, {2}},
        {{"current", 12, 1, 1}, 10, {9}},
        {{"range", 1, 2, 4}, 10, {1, 2, 3}},
        {{"range", 1, 5, 3}, 10, {4}},  // To before From: page From only
        {{"range", 1, 8, 99}, 10, {7, 8, 9}},
        {{"range", 1, 40, 50}, 10, {9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scope.kind + " " + std::to_string(c.scope.from) + ".." + std::to_string(c.scope.to));
        EXPECT_EQ(watermark_page_indices(c.scope, c.pages), c.indices);
    }
    // An unknown kind is an error and does not fall back to one of the three choices.
    EXPECT_THROW(watermark_page_indices({"odd", 1, 1, 1}, 10), UserError);
}

}  // namespace
}  // namespace kelvra::editing
