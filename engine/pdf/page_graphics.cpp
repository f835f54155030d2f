/*
 * Counts image drawings by running the page through a device that paints nothing and adds one for
 * each image callback it receives. Two filled images and one mask give 3.
 */
#include "pdf/page_graphics.h"

#include <mupdf/fitz.h>

#include <string>

#include "pdf/page_device.h"

namespace kelvra::pdf {

namespace {

struct CountDevice {
    fz_device super;
    // Points at the counter in image_operation_count, which outlives the device because the run
    // drops the device before returning.
    int* images;
};

void on_fill_image(fz_context*, fz_device* dev, fz_image*, fz_matrix, float, fz_color_params) {
    ++*reinterpret_cast<CountDevice*>(dev)->images;
}
void on_fill_image_mask(fz_context*, fz_device* dev, fz_image*, fz_matrix, fz_colorspace*, const float*, float,
                        fz_color_params) {
    ++*reinterpret_cast<CountDevice*>(dev)->images;
}
// A mask may also arrive as a clip, for instance when it is painted with a pattern, and not as a
// fill.
void on_clip_image_mask(fz_context*, fz_device* dev, fz_image*, fz_matrix, fz_rect) {
    ++*reinterpret_cast<CountDevice*>(dev)->images;
}

}  // namespace

int image_operation_count(const PdfPage& page) {
    int count = 0;
    run_page_contents<CountDevice>(page, PageSpace::Page, [&count](CountDevice& cd) {
        cd.images = &count;
        cd.super.fill_image = on_fill_image;
        cd.super.fill_image_mask = on_fill_image_mask;
        cd.super.clip_image_mask = on_clip_image_mask;
    });
    return count;
}

}  // namespace kelvra::pdf
