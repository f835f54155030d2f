#pragma once
#include <mupdf/fitz.h>

#include <type_traits>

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

// Runs MuPDF calls and turns a MuPDF error into UserError with its message (made valid UTF-8: it
// may quote bytes of the file). `body` follows the rules of mupdf_try.
void run_mupdf(fz_context* ctx, void (*body)(fz_context*, void*) noexcept, void* data);
template <class Body>
void mupdf(fz_context* ctx, Body&& body) {
    using Callable = std::remove_reference_t<Body>;
    run_mupdf(
        ctx, [](fz_context* c, void* d) noexcept { (*static_cast<Callable*>(d))(c); }, &body);
}

}  // namespace kelvra::pdf
