/*
 * Opens a PDF from a private copy of its bytes, collects text lines per page, and on saving writes
 * them into the pages and serialises the document to memory. Lines are only queued until then, so
 * each page is written once with all its lines. The context, document and bytes live as long as
 * the stamper, and the document reads from those bytes throughout.
 */
#include "pdf/page_text_stamp.h"

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <string>

#include "core/user_error.h"
#include "core/utf8.h"
#include "pdf/mupdf_context.h"
#include "pdf/mupdf_try.h"
#include "pdf/page_writer.h"
#include "pdf/open_pdf.h"

namespace kelvra::pdf {

namespace {

bool write_document(fz_context* ctx, pdf_document* doc, std::vector<std::uint8_t>* bytes) noexcept {
    volatile bool ok = true;  // survives MuPDF's longjmp
    fz_buffer* out = nullptr;
    fz_output* os = nullptr;
    fz_var(out);
    fz_var(os);
    fz_try(ctx) {
        out = fz_new_buffer(ctx, 64 * 1024);
        os = fz_new_output_with_buffer(ctx, out);
        pdf_write_options opts = pdf_default_write_options;  // encryption kept as it was
        pdf_write_document(ctx, doc, os, &opts);
        // Closing flushes what is still pending into the buffer; dropping the output alone would
        // not.
        fz_close_output(ctx, os);
    }
    fz_always(ctx) { fz_drop_output(ctx, os); }
    fz_catch(ctx) { ok = false; }
    if (ok) {
        unsigned char* data = nullptr;
        std::size_t len = fz_buffer_storage(ctx, out, &data);
        // The copy may run out of memory, and this function is noexcept, so the exception becomes
        // a plain failure here. `data` points into `out`, which is therefore dropped only
        // afterwards.
        try {
            bytes->assign(data, data + len);
        } catch (...) {
            ok = false;
        }
    }
    fz_drop_buffer(ctx, out);
    return ok;
}

}  // namespace

PageTextStamper::PageTextStamper(std::span<const std::uint8_t> bytes)
    : bytes_(std::make_shared<const std::vector<std::uint8_t>>(bytes.begin(), bytes.end())) {
    fz_context* ctx = new_private_context();
    int count = 0;
    try {
        doc_ = open_pdf(ctx, *bytes_, KeepBytes::Borrow, &count);  // bytes_ outlives it
    } catch (...) {
        // A destructor does not run for an object whose constructor threw, so the context has to
        // be dropped here.
        fz_drop_context(ctx);
        throw;
    }
    ctx_ = ctx;
    page_count_ = count;
}

PageTextStamper::~PageTextStamper() {
    // The document was allocated from the context, so it goes first.
    pdf_drop_document(ctx_, doc_);
    fz_drop_context(ctx_);
}

pdf_obj* PageTextStamper::page_object(int index) const {
    pdf_obj* page = nullptr;
    pdf_document* doc = doc_;
    try {
        mupdf(ctx_, [&](fz_context* c) noexcept { page = pdf_lookup_page_obj(c, doc, index); });
    } catch (const UserError&) {
        // Replaces MuPDF's wording with the 1-based page number: index 0 is reported as page 1.
        throw UserError("Failed to read page " + std::to_string(index + 1));
    }
    return page;
}

MediaSize PageTextStamper::media_size(int index) const {
    if (index < 0 || index >= page_count_) throw UserError("Page out of range");
    DocumentResources res(ctx_, doc_);
    PageWriter page(res, page_object(index));
    return {page.width(), page.height()};
}

void PageTextStamper::add(const TextStamp& stamp) {
    if (stamp.page < 0 || stamp.page >= page_count_) throw UserError("Page out of range");
    page_object(stamp.page);  // a page that cannot be read fails here, not when saving
    queued_[stamp.page].push_back(stamp);
}

std::vector<std::uint8_t> PageTextStamper::save() {
    {
        DocumentResources res(ctx_, doc_);
        for (const auto& [index, stamps] : queued_) {
            // Stays outside the try below, so that a page that cannot be read keeps its own
            // message.
            PageWriter page(res, page_object(index));
            try {
                const std::string font = page.font_name(res.standard_font(StandardFont::Helvetica));
                // Stamps are drawn in the order they were added, later ones on top. Positions
                // count from the media box corner: with the corner at (50, 100), a stamp at (10,
                // 20) is placed at 60 120. BT resets the text position, so no stamp shifts the
                // next, and a hex string needs no escaping of brackets or backslashes.
                for (const auto& s : stamps)
                    page.ops() += "BT /" + font + ' ' + pdf_num(s.size) + " Tf " + pdf_num(s.r) + ' ' + pdf_num(s.g) + ' ' +
                                  pdf_num(s.b) + " rg " + pdf_num(page.x0() + s.x) + ' ' + pdf_num(page.y0() + s.y) +
                                  " Td " + pdf_hex(core::encode_win_ansi_lossy(s.text)) + " Tj ET\n";
                page.commit();
            } catch (const UserError&) {
                throw UserError("Failed to write page " + std::to_string(index + 1));
            }
        }
    }
    // The page resources above have gone out of scope by now, before the document is written.
    std::vector<std::uint8_t> out;
    if (!write_document(ctx_, doc_, &out)) throw UserError("Cannot save the PDF");
    // Keeps a later save from drawing the same lines again.
    queued_.clear();
    return out;
}

}  // namespace kelvra::pdf
