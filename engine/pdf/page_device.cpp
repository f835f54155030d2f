/*
 * Plays a page's content into a caller-defined device and reports failure as a user-facing error.
 * The work is split in two: an inner function holds the MuPDF error frame and returns only a flag,
 * and the outer one throws once that frame is gone.
 */
#include "pdf/page_device.h"

#include <mupdf/pdf.h>

#include <string>

#include "core/user_error.h"
#include "pdf/pdf_document.h"
#include "pdf/pdf_page.h"

namespace kelvra::pdf {

namespace {

// The MuPDF part, in its own frame: only C calls and trivial locals between fz_try and a
// possible longjmp.
bool run(fz_context* ctx, fz_page* page, PageSpace space, std::size_t device_size,
         void (*setup)(fz_device*, void*) noexcept, void* data) noexcept {
    fz_device* dev = nullptr;
    bool failed = false;
    fz_var(dev);
    fz_try(ctx) {
        // Allocates the caller's whole struct, not just its fz_device head, so the fields after it
        // have room.
        dev = fz_new_device_of_size(ctx, static_cast<int>(device_size));
        setup(dev, data);
        fz_matrix ctm = fz_identity;
        if (space == PageSpace::User)
            if (pdf_page* pp = pdf_page_from_fz_page(ctx, page)) {
                fz_rect mediabox;
                fz_matrix page_ctm;
                pdf_page_transform(ctx, pp, &mediabox, &page_ctm);
                // MuPDF applies the page transform itself, so passing its inverse cancels it: on
                // an unrotated page 792 high, content at (100, 700) would arrive as (100, 92) and
                // comes back as (100, 700). Pages that are not PDF keep the identity.
                ctm = fz_invert_matrix(page_ctm);
            }
        fz_run_page_contents(ctx, page, dev, ctm, nullptr);
        // Closing may throw, so it belongs inside the try; dropping happens on both paths.
        fz_close_device(ctx, dev);
    }
    fz_always(ctx) { fz_drop_device(ctx, dev); }
    fz_catch(ctx) { failed = true; }
    return !failed;
}

}  // namespace

void detail::run_contents(const PdfPage& page, PageSpace space, std::size_t device_size,
                          void (*setup)(fz_device*, void*) noexcept, void* data) {
    if (!run(page.document().context(), page.handle(), space, device_size, setup, data))
        throw UserError("Failed to read page " + std::to_string(page.index() + 1));
}

}  // namespace kelvra::pdf
