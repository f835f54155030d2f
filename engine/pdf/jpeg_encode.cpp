/*
 * Compresses raw pixel rows into a JPEG held in memory with libjpeg. The library reports a fatal
 * error by calling a handler that must not return, so the handler jumps back into the encoder,
 * which turns the failure into a C++ exception.
 */
#include "pdf/jpeg_encode.h"

#include <cstdio>
#include <jpeglib.h>

#include <csetjmp>
#include <cstdlib>
#include <stdexcept>

namespace kelvra::pdf {

namespace {
struct ErrorManager {
    // Has to stay the first member: libjpeg only knows this part, and the handler casts its
    // address back to the whole struct to reach `jump`.
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

void on_error(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}
}  // namespace

std::vector<std::uint8_t> encode_jpeg(const unsigned char* rgb, int width, int height, int stride, int quality,
                                      int components) {
    jpeg_compress_struct cinfo{};
    ErrorManager err{};
    unsigned char* out = nullptr;
    unsigned long out_size = 0;
    cinfo.err = jpeg_std_error(&err.base);
    err.base.error_exit = on_error;
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        std::free(out);
        throw std::runtime_error("JPEG encoding failed");
    }
    jpeg_create_compress(&cinfo);
    // With a null buffer and zero size, libjpeg allocates and grows the output itself;
    // jpeg_destroy_compress does not release it, so it is freed here after the copy.
    jpeg_mem_dest(&cinfo, &out, &out_size);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = components == 1 ? 1 : 3;
    cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    // Defaults depend on the input colour space, so that is set first; they also reset the
    // quality, so that is set afterwards.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        // The cast widens the product: row 30000 at a stride of 90000 is 2.7 billion bytes in,
        // past what an int holds.
        JSAMPROW row = const_cast<unsigned char*>(rgb + static_cast<std::size_t>(cinfo.next_scanline) * stride);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::vector<std::uint8_t> result(out, out + out_size);
    std::free(out);
    return result;
}

}  // namespace kelvra::pdf
