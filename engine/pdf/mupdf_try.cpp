#include "pdf/mupdf_try.h"

#include "core/user_error.h"
#include "core/utf8.h"

namespace kelvra::pdf {

namespace {
struct ErrorText {
    char text[256];
};
}  // namespace

void run_mupdf(fz_context* ctx, void (*body)(fz_context*, void*) noexcept, void* data) {
    ErrorText error{};
    volatile bool failed = false;  // survives the longjmp
    fz_try(ctx) { body(ctx, data); }
    fz_catch(ctx) {
        failed = true;
        fz_strlcpy(error.text, fz_caught_message(ctx), sizeof error.text);
    }
    // The message may quote bytes of the file, or be cut inside a character.
    if (failed) throw UserError(error.text[0] ? core::valid_utf8(error.text) : "The PDF could not be processed");
}

}  // namespace kelvra::pdf
