/*
 * Creates a MuPDF context that is ready to open documents and prints nothing. Its creation either
 * completes or leaves nothing behind, since a context whose handlers fail to register is dropped
 * before the exception leaves.
 */
#include "pdf/mupdf_context.h"

#include <mupdf/fitz.h>

#include <stdexcept>

namespace kelvra::pdf {

namespace {

void silence(fz_context* ctx) {
    // MuPDF warnings are noise for users; errors surface through our own messages.
    fz_set_warning_callback(ctx, [](void*, const char*) {}, nullptr);
    fz_set_error_callback(ctx, [](void*, const char*) {}, nullptr);
}

}  // namespace

fz_context* new_private_context() {
    fz_context* ctx = fz_new_context(nullptr, nullptr, kMaxStorePerContext);
    if (!ctx) throw std::runtime_error("cannot create MuPDF context");
    bool ok = true;
    fz_try(ctx) { fz_register_document_handlers(ctx); }
    fz_catch(ctx) { ok = false; }
    // Thrown only here, after the fz_try frame has ended, because a C++ exception must not cross
    // that frame.
    if (!ok) {
        fz_drop_context(ctx);
        throw std::runtime_error("cannot register MuPDF document handlers");
    }
    silence(ctx);
    return ctx;
}

}  // namespace kelvra::pdf
