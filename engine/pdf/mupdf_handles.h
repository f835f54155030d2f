#pragma once
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <memory>

namespace kelvra::pdf {

// Owners of MuPDF objects on the C++ side, the one way the engine holds them outside fz_try
// frames (inside them, MuPDF's own fz_always/fz_catch clean-up applies: a longjmp would skip a
// destructor). The deleter carries the context the object belongs to.
struct MupdfDrop {
    fz_context* ctx = nullptr;
    void operator()(fz_buffer* p) const noexcept { fz_drop_buffer(ctx, p); }
    void operator()(fz_pixmap* p) const noexcept { fz_drop_pixmap(ctx, p); }
    void operator()(fz_font* p) const noexcept { fz_drop_font(ctx, p); }
    void operator()(fz_device* p) const noexcept { fz_drop_device(ctx, p); }  // closed by its user first
    void operator()(fz_stext_page* p) const noexcept { fz_drop_stext_page(ctx, p); }
    void operator()(pdf_obj* p) const noexcept { pdf_drop_obj(ctx, p); }
    void operator()(char* p) const noexcept { fz_free(ctx, p); }  // strings MuPDF allocated
};

template <class T>
using MupdfPtr = std::unique_ptr<T, MupdfDrop>;

template <class T>
MupdfPtr<T> owned(fz_context* ctx, T* object) noexcept {
    return MupdfPtr<T>(object, MupdfDrop{ctx});
}

}  // namespace kelvra::pdf
