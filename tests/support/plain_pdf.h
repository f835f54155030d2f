#pragma once
// Documents stored the way careless writers store them: content streams without a filter and
// images as raw samples, for the size tools and their bench.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "support/pdf_builder.h"

namespace kelvra::test {

struct PlainDocSpec {
    int pages = 1;
    double width = 144, height = 144;  // points
    int text_lines = 200;              // "Shrink me" lines per page (6 pt, in 20 rows)
    int image_width = 600, image_height = 600;  // raw RGB samples, one image per page; 0: none
    // Where the image is drawn (points): x, y, width, height.
    double image_x = 0, image_y = 0, image_w = 144, image_h = 144;
};

// Smooth colour ramps with a checker and a little noise: photograph-like, different per page.
inline std::string plain_samples(int width, int height, int seed) {
    std::string samples;
    samples.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    std::uint32_t noise = 2463534242u + static_cast<std::uint32_t>(seed);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            noise ^= noise << 13;
            noise ^= noise >> 17;
            noise ^= noise << 5;
            const int jitter = static_cast<int>(noise % 7) - 3;
            samples.push_back(static_cast<char>(std::clamp(x * 255 / width + jitter, 0, 255)));
            samples.push_back(static_cast<char>(std::clamp(y * 255 / height + jitter, 0, 255)));
            samples.push_back(static_cast<char>(((x / 40 + y / 40 + seed) % 2) ? 200 + jitter : 60 + jitter));
        }
    return samples;
}

inline std::vector<std::uint8_t> plain_pdf(const PlainDocSpec& spec) {
    const auto num = [](double v) { return std::to_string(v); };
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "", "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
    std::string kids;
    for (int p = 0; p < spec.pages; ++p) {
        const int page = static_cast<int>(objects.size()) + 1, content = page + 1, image = page + 2;
        kids += std::to_string(page) + " 0 R ";
        const bool has_image = spec.image_width > 0 && spec.image_height > 0;
        std::string ops = "BT /F1 6 Tf\n";
        for (int i = 0; i < spec.text_lines; ++i)
            ops += "1 0 0 1 4 " + std::to_string(4 + (i % 20) * 7) + " Tm (Shrink me) Tj\n";
        ops += "ET\n";
        if (has_image)
            ops += "q " + num(spec.image_w) + " 0 0 " + num(spec.image_h) + " " + num(spec.image_x) + " " + num(spec.image_y) +
                   " cm /Im1 Do Q\n";
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + num(spec.width) + " " + num(spec.height) +
                          "] /Contents " + std::to_string(content) + " 0 R /Resources << /Font << /F1 3 0 R >>" +
                          (has_image ? " /XObject << /Im1 " + std::to_string(image) + " 0 R >>" : std::string()) + " >> >>");
        objects.push_back("<< /Length " + std::to_string(ops.size()) + " >>\nstream\n" + ops + "\nendstream");
        if (!has_image) continue;
        const std::string samples = plain_samples(spec.image_width, spec.image_height, p);
        objects.push_back("<< /Type /XObject /Subtype /Image /Width " + std::to_string(spec.image_width) + " /Height " +
                          std::to_string(spec.image_height) + " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Length " +
                          std::to_string(samples.size()) + " >>\nstream\n" + samples + "\nendstream");
    }
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(spec.pages) + " >>";
    return raw_pdf(objects);
}

}  // namespace kelvra::test
