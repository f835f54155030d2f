#include "pdf/open_pdf.h"

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include "core/user_error.h"

namespace kelvra::pdf {

const char* open_failure_message(OpenFailure failure) {
    switch (failure) {
        case OpenFailure::Empty: return kEmptyPdfMessage;
        case OpenFailure::Password: return kPasswordPdfMessage;
        case OpenFailure::NotPdf:
        case OpenFailure::NoPages: break;
    }
    // A file without pages is as unusable as a broken one, and the view tells the user so.
    return kInvalidPdfMessage;
}

void throw_open_failure(OpenFailure failure) { throw UserError(open_failure_message(failure)); }

pdf_document* open_pdf(fz_context* ctx, std::span<const std::uint8_t> bytes, KeepBytes keep, int* page_count,
                       PageObjects* pages) {
    if (bytes.empty()) throw_open_failure(OpenFailure::Empty);
    const unsigned char* data = bytes.data();
    const std::size_t size = bytes.size();
    const bool copy = keep == KeepBytes::Copy;
    fz_buffer* buffer = nullptr;
    fz_stream* stream = nullptr;
    pdf_document* doc = nullptr;
    // Written inside fz_try (setjmp): volatile so their values survive a longjmp.
    volatile bool failed = false;
    volatile bool locked = false;
    volatile int count = 0;
    fz_var(buffer);
    fz_var(stream);
    fz_var(doc);
    fz_try(ctx) {
        buffer = copy ? fz_new_buffer_from_copied_data(ctx, data, size) : fz_new_buffer_from_shared_data(ctx, data, size);
        stream = fz_open_buffer(ctx, buffer);
        doc = pdf_open_document_with_stream(ctx, stream);
        // MuPDF has already tried the empty password; anything else needs the user's.
        if (pdf_needs_password(ctx, doc) && !pdf_authenticate_password(ctx, doc, ""))
            locked = true;
        else
            count = settle_page_tree(ctx, doc, size, pages);
    }
    fz_always(ctx) {
        fz_drop_stream(ctx, stream);
        fz_drop_buffer(ctx, buffer);
    }
    fz_catch(ctx) { failed = true; }
    if (failed || locked || count <= 0) {
        if (pages) drop_page_objects(ctx, pages);
        pdf_drop_document(ctx, doc);
        throw_open_failure(failed ? OpenFailure::NotPdf : locked ? OpenFailure::Password : OpenFailure::NoPages);
    }
    *page_count = count;
    return doc;
}

}  // namespace kelvra::pdf
