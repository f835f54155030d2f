#pragma once
// Running a page through a device of our own: a struct whose first member is `fz_device super`,
// with the callbacks its reader needs. The one way the text and image readers walk a page.
#include <mupdf/fitz.h>

#include <cstddef>
#include <type_traits>

namespace kelvra::pdf {

class PdfPage;

// The coordinates a device's callbacks see: MuPDF's page space (origin top left of the crop
// box, y down, rotation applied) or the content's own PDF user space (the page transform undone).
enum class PageSpace { Page, User };

namespace detail {
void run_contents(const PdfPage& page, PageSpace space, std::size_t device_size,
                  void (*setup)(fz_device*, void*) noexcept, void* data);
}

// Runs the page's content (not its annotations or widgets) through a new `Device`, which
// `setup(Device&)` fills in, then closes and drops it. `setup` runs inside fz_try: C assignments
// only. The device's callbacks run inside MuPDF's fz_try too: they may fz_throw, and no C++
// exception may leave them. Throws UserError "Failed to read page N" when MuPDF fails.
template <class Device, class Setup>
void run_page_contents(const PdfPage& page, PageSpace space, Setup&& setup) {
    static_assert(std::is_standard_layout_v<Device> && std::is_trivially_destructible_v<Device>);
    static_assert(offsetof(Device, super) == 0, "a device starts with its fz_device");
    using Callable = std::remove_reference_t<Setup>;
    detail::run_contents(
        page, space, sizeof(Device),
        [](fz_device* dev, void* data) noexcept { (*static_cast<Callable*>(data))(*reinterpret_cast<Device*>(dev)); },
        &setup);
}

using TextCallback = void (*)(fz_context*, fz_device*, const fz_text*, fz_matrix);

// Points the device's painted-text callbacks (fill and stroke) at `Shown`, which needs only the
// text and its matrix.
template <TextCallback Shown>
void route_painted_text(fz_device& dev) {
    dev.fill_text = [](fz_context* ctx, fz_device* d, const fz_text* text, fz_matrix ctm, fz_colorspace*, const float*,
                       float, fz_color_params) { Shown(ctx, d, text, ctm); };
    dev.stroke_text = [](fz_context* ctx, fz_device* d, const fz_text* text, const fz_stroke_state*, fz_matrix ctm,
                         fz_colorspace*, const float*, float, fz_color_params) { Shown(ctx, d, text, ctm); };
}

// Likewise for text used as a clip (plain and stroked); the clip itself is not passed on.
template <TextCallback Clipping>
void route_clipping_text(fz_device& dev) {
    dev.clip_text = [](fz_context* ctx, fz_device* d, const fz_text* text, fz_matrix ctm, fz_rect) {
        Clipping(ctx, d, text, ctm);
    };
    dev.clip_stroke_text = [](fz_context* ctx, fz_device* d, const fz_text* text, const fz_stroke_state*, fz_matrix ctm,
                              fz_rect) { Clipping(ctx, d, text, ctm); };
}

}  // namespace kelvra::pdf
