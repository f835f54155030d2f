/*
 * Loads one page of an open document and drops it through that document's context, so the document
 * must outlive the page. A constructor that throws has no page to drop.
 */
#include "pdf/pdf_page.h"

#include <mupdf/fitz.h>

#include <string>

#include "core/user_error.h"
#include "pdf/mupdf_try.h"
#include "pdf/pdf_document.h"

namespace kelvra::pdf {

PdfPage::PdfPage(const PdfDocument& doc, int index) : doc_(&doc), index_(index) {
    if (index < 0 || index >= doc.page_count()) throw UserError("Page out of range");
    fz_context* ctx = doc.context();
    fz_page* page = nullptr;
    fz_document* d = doc.handle();
    if (!mupdf_try(ctx, [&] { page = fz_load_page(ctx, d, index); }) || !page)
        throw UserError("Failed to read page " + std::to_string(index + 1));
    page_ = page;
}

PdfPage::~PdfPage() {
    if (page_) fz_drop_page(doc_->context(), page_);
}

}  // namespace kelvra::pdf
