// Outline, widgets, image-drawing counts, region renders and unreadable input.
#include <gtest/gtest.h>
#include <mupdf/pdf.h>
#include <cstdio>

#include <memory>
#include <nlohmann/json.hpp>
#include <random>

#include "core/user_error.h"
#include "pdf/mupdf_context.h"
#include "pdf/mupdf_try.h"
#include "pdf/outline.h"
#include "pdf/page_graphics.h"
#include "pdf/pdf_document.h"
#include "pdf/pdf_page.h"
#include "pdf/widgets.h"
#include "support/pdf_builder.h"

using namespace kelvra;
using kelvra::test::FieldSpec;
using kelvra::test::OutlineSpec;
using kelvra::test::PageSpec;

namespace {

// Takes the bytes by value and moves them into the shared buffer, so a temporary is not copied
// while a caller's named variable stays usable afterwards.
std::shared_ptr<const pdf::Bytes> share(std::vector<std::uint8_t> bytes) {
    return std::make_shared<const pdf::Bytes>(std::move(bytes));
}

// Width and height of a PNG from its IHDR chunk.
std::pair<int, int> png_size(const pdf::Bytes& png) {
    // PNG stores its numbers with the high byte first. The 8-byte signature, the chunk length and
    // the chunk type take 16 bytes, so the width starts at 16 and the height at 20; the input must
    // hold at least 24 bytes.
    auto be32 = [&](std::size_t at) { return (png[at] << 24) | (png[at + 1] << 16) | (png[at + 2] << 8) | png[at + 3]; };
    return {be32(16), be32(20)};
}

}  // namespace

TEST(Outline, TitlesPagesStylesAndChildren) {
    test::DocSpec spec;
    spec.pages.resize(3);
    // Each entry gives title, page, bold, italic and children. Pages count from 1, and 0 stands
    // for an entry without a target. The dash in the second title checks that text outside ASCII
    // survives the round trip.
    spec.outline = {
        {"Introduction", 1, true, false, {}},
        {"Chapter — two", 2, false, true, {{"Section 2.1", 3, false, false, {}}, {"No target", 0, false, false, {}}}},
    };
    pdf::PdfDocument doc(share(test::build_pdf(spec)));
    auto items = pdf::outline(doc);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].title, "Introduction");
    EXPECT_EQ(items[0].pageNumber, 1);
    EXPECT_TRUE(items[0].bold);
    EXPECT_FALSE(items[0].italic);
    EXPECT_EQ(items[1].title, "Chapter — two");
    EXPECT_TRUE(items[1].italic);
    ASSERT_EQ(items[1].children.size(), 2u);
    EXPECT_EQ(items[1].children[0].title, "Section 2.1");
    EXPECT_EQ(items[1].children[0].pageNumber, 3);
    // In the struct a missing target is 0, which cannot be mistaken for a page because numbering
    // starts at 1; only the JSON form turns it into null.
    EXPECT_EQ(items[1].children[1].pageNumber, 0);
    // The view's shape: a missing destination is null.
    nlohmann::json j = items;
    EXPECT_EQ(j[0]["page"], 1);
    EXPECT_TRUE(j[1]["children"][1]["page"].is_null());
    EXPECT_EQ(j[1]["italic"], true);
}

TEST(Outline, ALoopInTheChainEnds) {
    test::DocSpec spec;
    spec.pages.resize(1);
    spec.outline = {{"A", 1, false, false, {}}, {"B", 1, false, false, {}}};
    // The chain of entries leads back on itself, so a walk that just followed it would never
    // return. The walk has to notice the repeat and still keep both entries, each once.
    spec.outline_loop = true;
    pdf::PdfDocument doc(share(test::build_pdf(spec)));
    EXPECT_EQ(pdf::outline(doc).size(), 2u);
    // A document with no outline gives an empty list, not an error.
    pdf::PdfDocument none(share(test::hello_pdf()));
    EXPECT_TRUE(pdf::outline(none).empty());
}

TEST(Widgets, QualifiedNamesAndValues) {
    PageSpec page;
    FieldSpec name;
    name.name = "name";
    // The parent's name is put before the field's own with a dot between them, which gives the
    // "applicant.name" expected below.
    name.parent = "applicant";
    name.values = {"Ada Lovelace"};
    FieldSpec agree;
    agree.kind = FieldSpec::Kind::Checkbox;
    agree.name = "agree";
    agree.values = {"Off"};
    FieldSpec colours;
    colours.kind = FieldSpec::Kind::ListBox;
    colours.name = "colours";
    colours.values = {"red", "blue"};
    FieldSpec empty;
    empty.name = "empty";
    // The checks below go by index, so they also rely on the widgets coming back in this order.
    page.fields = {name, agree, colours, empty};
    pdf::PdfDocument doc(share(test::build_pdf({page})));
    pdf::PdfPage p(doc, 0);
    auto w = pdf::widgets(p);
    ASSERT_EQ(w.size(), 4u);
    EXPECT_EQ(w[0].fieldName, "applicant.name");
    EXPECT_EQ(w[0].fieldType, "text");
    EXPECT_EQ(w[0].value, std::vector<std::string>{"Ada Lovelace"});
    EXPECT_NEAR(w[0].x0, 72, 0.01);
    EXPECT_NEAR(w[0].y1, 92, 0.01);
    EXPECT_EQ(w[1].fieldType, "checkbox");
    EXPECT_EQ(w[1].value, std::vector<std::string>{"Off"});
    EXPECT_EQ(w[2].value, (std::vector<std::string>{"red", "blue"}));
    // A field that was never filled in has no value at all, which is different from a checkbox
    // whose value is "Off".
    EXPECT_FALSE(w[3].value.has_value());
}

TEST(PageGraphics, EveryImageDrawingCounts) {
    PageSpec images;
    // Drawings are counted, not distinct images: three draws of the one XObject and two inline
    // images make 5.
    images.image_draws = 3;  // one XObject drawn three times
    images.inline_images = 2;
    PageSpec plain;
    // A filled box is vector drawing, so this page must count 0 although it is not blank.
    plain.filled_box = true;
    pdf::PdfDocument doc(share(test::build_pdf({images, plain})));
    EXPECT_EQ(pdf::image_operation_count(pdf::PdfPage(doc, 0)), 5);
    EXPECT_EQ(pdf::image_operation_count(pdf::PdfPage(doc, 1)), 0);
}

TEST(Render, RegionsAreCroppedScaledAndCapped) {
    PageSpec page;  // 612 × 792
    page.rotate = 90;  // displayed 792 × 612
    pdf::PdfDocument doc(share(test::build_pdf({page})));
    EXPECT_EQ(png_size(doc.render(0, 0.5)), std::make_pair(396, 306));
    // The region is x, y, width and height in points of the page as displayed, so 200 × 100 at
    // scale 2 gives 400 × 200 pixels. The next region starts at 692 on a page 792 wide, which
    // leaves 100 of its 500 points.
    EXPECT_EQ(png_size(doc.render_region(0, {100, 50, 200, 100}, 2)), std::make_pair(400, 200));
    // Clipped to the page.
    EXPECT_EQ(png_size(doc.render_region(0, {692, 0, 500, 10}, 1)), std::make_pair(100, 10));
    // The cap applies to the region's pixels; it keeps its proportions.
    auto [w, h] = png_size(doc.render_region(0, {0, 0, 400, 200}, 10, pdf::ImageFormat::Png, 92, 500'000));
    // Uncapped, the region would be 4000 × 2000, or 8,000,000 pixels. That is 16 times the cap, so
    // each side shrinks by 4, to about 1000 × 500. The lower bound makes sure the cap does not
    // cost more resolution than it must.
    EXPECT_LE(w * h, 500'000);
    EXPECT_GE(w * h, 490'000);
    EXPECT_NEAR(w, 2 * h, 2);
    // This region lies wholly outside the 792 × 612 page, so clipping leaves nothing to render and
    // the call throws instead of giving an empty image.
    EXPECT_THROW(doc.render_region(0, {1000, 1000, 10, 10}, 1), UserError);
    auto jpeg = doc.render_region(0, {0, 0, 50, 50}, 1, pdf::ImageFormat::Jpeg);
    ASSERT_GT(jpeg.size(), 2u);
    // FF D8 is the marker that every JPEG stream starts with.
    EXPECT_EQ(jpeg[0], 0xFF);
    EXPECT_EQ(jpeg[1], 0xD8);
}

// However large the page or the scale, a render has at most the cap's pixels (a cap per side
// still let one image take 16384 × 16384 pixels, 800 MB). A small cap keeps the test quick; the
// default, kMaxRenderPixels, takes the same path.
TEST(Render, LargePagesAndScalesAreCappedByPixelCount) {
    PageSpec page;  // the largest page size PDF allows, 200 × 100 inches
    page.width = 14400;
    page.height = 7200;
    pdf::PdfDocument doc(share(test::build_pdf({page})));
    // At scale 4 the page would be 57600 × 28800 pixels. With its 2:1 shape kept, the first cap
    // allows about 2000 × 1000 and the second about 200 × 100.
    for (std::int64_t cap : {std::int64_t{2'000'000}, std::int64_t{20'000}}) {
        auto [w, h] = png_size(doc.render(0, 4, pdf::ImageFormat::Png, 92, cap));
        EXPECT_LE(static_cast<std::int64_t>(w) * h, cap);
        // The slack is for rounding to whole pixels, which weighs more in a small image: 199 × 99
        // is 19,701 pixels, already 1.5 % under the cap of 20,000.
        EXPECT_GE(static_cast<std::int64_t>(w) * h, cap * 95 / 100);
        EXPECT_NEAR(w, 2 * h, 2);
    }
}

TEST(Open, UnreadableInputGivesTheUserMessage) {
    auto good = test::hello_pdf();
    // The fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 rng(7);
    pdf::Bytes random(4096);
    for (auto& b : random) b = static_cast<std::uint8_t>(rng());
    struct Case {
        const char* name;
        pdf::Bytes bytes;
        const char* message;
    } cases[] = {
        {"empty", {}, "The PDF file is empty"},
        {"random bytes", random, "Invalid PDF structure"},
        {"header only", pdf::Bytes(good.begin(), good.begin() + 9), "Invalid PDF structure"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            pdf::PdfDocument doc(share(c.bytes));
            // A non-fatal failure, so the remaining cases still run.
            ADD_FAILURE() << "opened";
        } catch (const UserError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    // Cut anywhere, a document either opens (MuPDF repairs what it can) or fails with the
    // message; reading its pages never crashes.
    for (std::size_t cut = 16; cut < good.size(); cut += good.size() / 23) {
        // The cuts are a 23rd of the file apart, so their number stays about the same if the
        // sample document grows. The prefix is copied, which leaves the original whole for the
        // next cut.
        pdf::Bytes part(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut));
        try {
            pdf::PdfDocument doc(share(part));
            for (int i = 0; i < doc.page_count(); ++i) {
                // A page that fails to load is caught here so that the pages after it are still
                // tried. Its message is not compared; the outer catch, which expects one exact
                // text, is for a document that does not open.
                try {
                    pdf::PdfPage p(doc, i);
                    (void)pdf::image_operation_count(p);
                } catch (const UserError&) {
                }
            }
        } catch (const UserError& e) {
            EXPECT_STREQ(e.what(), "Invalid PDF structure");
        }
    }
}

// A library message that quotes bytes of the file (here an encryption handler's name) reaches
// the user as valid UTF-8, the bad bytes as U+FFFD.
TEST(MupdfErrors, MessagesQuotingTheFileBecomeValidUtf8) {
    // The strings become objects 1, 2, 3 and so on in the order given, which is what references
    // such as 4 0 R rely on. In a PDF name #FF is the escape for the byte 0xFF, which never occurs
    // in valid UTF-8.
    const auto foreign = test::raw_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
                                        "<< /Filter /Bad#FF#FEName /V 1 /R 2 /O (x) /U (y) /P -4 >>"},
                                       "/Encrypt 4 0 R /ID [(a) (a)]");
    // The test calls MuPDF directly, so it owns this context and drops it at the end, after the
    // catch, where both outcomes arrive.
    fz_context* ctx = pdf::new_private_context();
    try {
        pdf::mupdf(ctx, [&](fz_context* c) noexcept {
            // The stream reads straight from this memory without copying it, so the bytes must
            // outlive the stream. It is dropped in fz_always, which runs whether or not the
            // document opens; the rethrow then passes the error on to pdf::mupdf, from which it
            // comes out as a UserError.
            fz_stream* stream = fz_open_memory(c, foreign.data(), foreign.size());
            fz_try(c) { pdf_drop_document(c, pdf_open_document_with_stream(c, stream)); }
            fz_always(c) { fz_drop_stream(c, stream); }
            fz_catch(c) { fz_rethrow(c); }
        });
        ADD_FAILURE() << "opened";
    } catch (const UserError& e) {
        // Each bad byte is replaced by its own U+FFFD, which is EF BF BD in UTF-8, so two bytes
        // give two of them and the text around them stays as it was.
        EXPECT_STREQ(e.what(), "unknown encryption handler: 'Bad\xEF\xBF\xBD\xEF\xBF\xBDName'");
    }
    fz_drop_context(ctx);
}

// Page sizes as displayed (the page's own rotation applied) and the rotation itself, for every
// page, without loading the pages.
TEST(PdfDocumentParts, PageSizesAndRotations) {
    // The first three values go into the PDF and the last three are what must come back. A quarter
    // turn either way swaps the sides, a half turn keeps them, and a negative angle is brought
    // into the range from 0 up: -90 is reported as 270.
    struct Case {
        double width, height;
        int rotate;
        double shown_width, shown_height;
        int rotation;
    } cases[] = {
        {612, 792, 0, 612, 792, 0},
        {612, 792, 90, 792, 612, 90},
        {595, 842, 180, 595, 842, 180},
        {400, 300, 270, 300, 400, 270},
        {400, 300, -90, 300, 400, 270},
    };
    std::vector<test::PageSpec> pages;
    for (const auto& c : cases) {
        test::PageSpec p;
        p.width = c.width;
        p.height = c.height;
        p.rotate = c.rotate;
        pages.push_back(p);
    }
    pdf::PdfDocument doc(std::make_shared<const pdf::Bytes>(test::build_pdf(pages)));
    for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) {
        auto info = doc.page_info(i);
        EXPECT_NEAR(info.width, cases[i].shown_width, 0.01) << i;
        EXPECT_NEAR(info.height, cases[i].shown_height, 0.01) << i;
        EXPECT_EQ(info.rotation, cases[i].rotation) << i;
    }
    // The five cases are pages 0 to 4, so 5 is the first index past the end.
    EXPECT_THROW(doc.page_info(5), UserError);
    // All at once (what a document's opening reads) agrees with one by one.
    auto all = doc.page_infos();
    ASSERT_EQ(all.size(), std::size(cases));
    for (std::size_t i = 0; i < all.size(); ++i) {
        EXPECT_NEAR(all[i].width, cases[i].shown_width, 0.01) << i;
        EXPECT_EQ(all[i].rotation, cases[i].rotation) << i;
    }
}

TEST(PdfDocument, PageSizesFollowANestedPageTreeWithInheritedBoxAndRotation) {
    pdf::PdfDocument doc(std::make_shared<const pdf::Bytes>(test::raw_pdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 6 0 R] /Count 3 /MediaBox [0 0 500 400] /Rotate 90 >>",
        "<< /Type /Pages /Parent 2 0 R /Kids [4 0 R 5 0 R] /Count 2 >>",
        "<< /Type /Page /Parent 3 0 R >>",
        "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 612 792] /Rotate 0 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] >>",
    })));
    // The pages are objects 4, 5 and 6. The first inherits both box and rotation from the root,
    // two levels up, so 500 × 400 shows as 400 × 500. The second overrides both; its /Rotate 0 has
    // to win over the inherited 90. The third has its own box but the root's rotation, so 300 ×
    // 200 shows as 200 × 300.
    const struct {
        double width, height;
        int rotation;
    } expected[] = {{400, 500, 90}, {612, 792, 0}, {200, 300, 90}};
    auto all = doc.page_infos();
    ASSERT_EQ(all.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(all[i].width, expected[i].width, 0.01) << i;
        EXPECT_NEAR(all[i].height, expected[i].height, 0.01) << i;
        EXPECT_EQ(all[i].rotation, expected[i].rotation) << i;
        EXPECT_EQ(doc.page_info(i).rotation, expected[i].rotation) << i;
    }
}

// A document has the pages its page tree holds, whatever its /Count entries claim. Every page
// found also loads, renders and has its size where the walk put it: the engine and MuPDF's own
// page lookups agree.
TEST(PdfDocument, ThePageCountIsWhatThePageTreeHoldsNotWhatItClaims) {
    const std::string catalog = "<< /Type /Catalog /Pages 2 0 R >>";
    // Pages hang off object 2, the root of the tree, unless another parent is named. Their /Parent
    // has to match the node that lists them, since missing attributes are looked up through it.
    auto page = [](int w, int h, int parent = 2) {
        return "<< /Type /Page /Parent " + std::to_string(parent) + " 0 R /MediaBox [0 0 " + std::to_string(w) + ' ' +
               std::to_string(h) + "] >>";
    };
    struct Case {
        const char* what;
        std::vector<std::string> objects;
        // Widths differ within each case, so they show which pages were found and in what order. A
        // page listed twice counts once, at its first place, and a cycle or a missing kid adds
        // nothing. The 500 comes from a page without a box of its own, which inherits its
        // parent's.
        std::vector<int> widths;  // the pages found, in order, by their widths
    } cases[] = {
        {"root claims a hundred million", {catalog, "<< /Type /Pages /Kids [3 0 R] /Count 100000000 >>", page(300, 200)}, {300}},
        {"root claims fewer", {catalog, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 1 >>", page(300, 200), page(400, 200)},
         {300, 400}},
        {"negative claim", {catalog, "<< /Type /Pages /Kids [3 0 R] /Count -7 >>", page(300, 200)}, {300}},
        {"inner node claims too many",
         {catalog, "<< /Type /Pages /Kids [3 0 R 6 0 R] /Count 3 >>",
          "<< /Type /Pages /Parent 2 0 R /Kids [4 0 R 5 0 R] /Count 100000 /MediaBox [0 0 500 400] >>",
          "<< /Type /Page /Parent 3 0 R >>", page(612, 792, 3), page(300, 200)},
         {500, 612, 300}},
        {"inner node claims too few",
         {catalog, "<< /Type /Pages /Kids [3 0 R 6 0 R] /Count 3 >>",
          "<< /Type /Pages /Parent 2 0 R /Kids [4 0 R 5 0 R] /Count 0 >>", page(100, 100, 3), page(200, 100, 3),
          page(300, 100)},
         {100, 200, 300}},
        {"cycle back to the root", {catalog, "<< /Type /Pages /Kids [3 0 R 2 0 R] /Count 2 >>", page(300, 200)}, {300}},
        {"one page listed twice", {catalog, "<< /Type /Pages /Kids [3 0 R 3 0 R 4 0 R] /Count 3 >>", page(300, 200), page(400, 200)},
         {300, 400}},
        {"a kid that is not there", {catalog, "<< /Type /Pages /Kids [3 0 R 9 0 R] /Count 2 >>", page(300, 200)}, {300}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        pdf::PdfDocument doc(share(test::raw_pdf(c.objects)));
        // Fatal, because the loop below uses the same index for the pages found and for the
        // expected widths.
        ASSERT_EQ(doc.page_count(), static_cast<int>(c.widths.size()));
        auto infos = doc.page_infos();
        ASSERT_EQ(infos.size(), c.widths.size());
        for (std::size_t i = 0; i < infos.size(); ++i) {
            EXPECT_NEAR(infos[i].width, c.widths[i], 0.01) << i;
            // Rendering looks the page up again, so a wrong page behind the right size would show
            // here. The widths are all even, so half scale gives whole pixels: 612 becomes 306.
            EXPECT_EQ(png_size(doc.render(static_cast<int>(i), 0.5)).first, c.widths[i] / 2) << i;
        }
        // Indexes start at 0, so the count itself is the first one out of range, even where the
        // root claims many more pages.
        EXPECT_THROW(doc.page_info(doc.page_count()), UserError);
    }
    // A tree that holds no page at all is no document.
    EXPECT_THROW(pdf::PdfDocument(share(test::raw_pdf({catalog, "<< /Type /Pages /Kids [] /Count 5 >>"}))), UserError);
}
