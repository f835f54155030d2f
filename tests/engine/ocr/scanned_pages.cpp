/*
 * Makes a PDF that holds a picture of a page in place of its text, and reads back what a page
 * shows. The text page is rendered first, then that picture is drawn over a blank page with the
 * same boxes and rotation, so the words of the text page can be compared by position with those
 * found in the picture.
 */
#include "scanned_pages.h"

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <memory>
#include <regex>

#include "editing/edit_document.h"
#include "pdf/mupdf_try.h"
#include "pdf/page_writer.h"
#include "pdf/pdf_document.h"
#include "support/outside_readers.h"

namespace kelvra::ocr::test {

std::vector<PlacedWord> placed_words(const core::Bytes& pdf) {
    const kelvra::test::PdfFile file(pdf);
    const std::string html = kelvra::test::run_tool("pdftotext -bbox " + file.path() + " -").output;
    static const std::regex word(
        R"re(<word xMin="([-\d.]+)" yMin="([-\d.]+)" xMax="([-\d.]+)" yMax="([-\d.]+)">([^<]*)</word>)re");
    std::vector<PlacedWord> out;
    // PlacedWord declares its text first, so the fifth capture leads and the four numbers follow
    // in the tag's own order.
    for (std::sregex_iterator it(html.begin(), html.end(), word), end; it != end; ++it)
        out.push_back({(*it)[5], std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4])});
    return out;
}

core::Bytes scanned_copy(const kelvra::test::PageSpec& page, double scale) {
    const auto original = std::make_shared<const core::Bytes>(kelvra::test::build_pdf({page}));
    const core::Bytes png = pdf::PdfDocument(original).render(0, scale);
    kelvra::test::PageSpec blank = page;
    blank.lines.clear();
    auto doc = editing::EditDocument::load(kelvra::test::build_pdf({blank}));
    {
        pdf::DocumentResources res(doc.ctx(), doc.doc());
        pdf_obj* obj = doc.page_object(0);
        fz_rect box = fz_empty_rect;
        fz_matrix ctm = fz_identity;
        pdf::mupdf(doc.ctx(), [&](fz_context* c) noexcept { pdf_page_obj_transform(c, obj, &box, &ctm); });
        const fz_rect shown = fz_transform_rect(box, ctm);
        // MuPDF's page space has y running down while an image's unit square has it running up,
        // hence the -h below. For an unrotated 612 × 792 page with its corner at the origin, m
        // comes out as 612 0 0 792 0 0.
        const float w = shown.x1 - shown.x0, h = shown.y1 - shown.y0;
        // The image's unit square onto the displayed page, then back into the page's user space.
        const fz_matrix m = fz_concat(fz_make_matrix(w, 0, 0, -h, shown.x0, shown.y0 + h), fz_invert_matrix(ctm));
        pdf::PageWriter writer(res, obj);
        const std::string name = writer.image_name(res.image(png).ref);
        writer.ops() += "q " + pdf::pdf_num(m.a) + ' ' + pdf::pdf_num(m.b) + ' ' + pdf::pdf_num(m.c) + ' ' +
                        pdf::pdf_num(m.d) + ' ' + pdf::pdf_num(m.e) + ' ' + pdf::pdf_num(m.f) + " cm /" + name + " Do Q\n";
        writer.commit();
    }
    return doc.save();
}

PageImage render_for_ocr(const core::Bytes& pdf) {
    constexpr double kScale = 1.5;
    const pdf::PdfDocument doc(std::make_shared<const core::Bytes>(pdf));
    PageImage image;
    image.png = doc.render(0, kScale);
    const auto info = doc.page_info(0);
    // Points, not pixels: a page 612 points wide gives a picture 918 pixels wide, but the width
    // here stays 612.
    image.width = info.width;
    image.height = info.height;
    return image;
}

}  // namespace kelvra::ocr::test
