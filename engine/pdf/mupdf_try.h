#pragma once
#include <mupdf/fitz.h>

namespace kelvra::pdf {

// Runs `body` inside fz_try and reports whether it finished (false: MuPDF threw). `body` may
// only call MuPDF's C functions and use trivially destructible locals: MuPDF unwinds with
// longjmp, which must never skip a C++ destructor, and no C++ exception may cross fz_try
// (noexcept turns one into a clean stop instead of undefined behaviour).
template <class Body>
bool mupdf_try(fz_context* ctx, Body&& body) noexcept {
    bool ok = true;
    fz_try(ctx) { body(); }
    fz_catch(ctx) { ok = false; }
    return ok;
}

}  // namespace kelvra::pdf
