#include "pdf/page_graphics.h"

#include <mupdf/fitz.h>

#include <string>

#include "core/user_error.h"
#include "pdf/pdf_document.h"
#include "pdf/pdf_page.h"

namespace kelvra::pdf {

namespace {

struct CountDevice {
    fz_device super;
    int images;
};

void on_fill_image(fz_context*, fz_device* dev, fz_image*, fz_matrix, float, fz_color_params) {
    ++reinterpret_cast<CountDevice*>(dev)->images;
}
void on_fill_image_mask(fz_context*, fz_device* dev, fz_image*, fz_matrix, fz_colorspace*, const float*, float,
                        fz_color_params) {
    ++reinterpret_cast<CountDevice*>(dev)->images;
}
void on_clip_image_mask(fz_context*, fz_device* dev, fz_image*, fz_matrix, fz_rect) {
    ++reinterpret_cast<CountDevice*>(dev)->images;
}

}  // namespace

int image_operation_count(const PdfPage& page) {
    fz_context* ctx = page.document().context();
    fz_page* p = page.handle();
    fz_device* dev = nullptr;
    int count = 0;
    bool failed = false;
    fz_var(dev);
    fz_var(count);
    fz_try(ctx) {
        CountDevice* cd = fz_new_derived_device(ctx, CountDevice);
        dev = &cd->super;
        cd->super.fill_image = on_fill_image;
        cd->super.fill_image_mask = on_fill_image_mask;
        cd->super.clip_image_mask = on_clip_image_mask;
        fz_run_page_contents(ctx, p, dev, fz_identity, nullptr);
        fz_close_device(ctx, dev);
        count = cd->images;
    }
    fz_always(ctx) { fz_drop_device(ctx, dev); }
    fz_catch(ctx) { failed = true; }
    if (failed) throw UserError("Failed to read page " + std::to_string(page.index() + 1));
    return count;
}

}  // namespace kelvra::pdf
