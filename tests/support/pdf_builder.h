#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace kelvra::test {

struct TextLine {
    double x = 72, y = 720;  // baseline origin, PDF user space
    double size = 12;
    std::string text;        // Latin-1 range only
    bool bold = false;
};

struct PageSpec {
    double width = 612, height = 792;
    int rotate = 0;  // the page's /Rotate
    std::vector<TextLine> lines;
    bool filled_box = false;  // a dark rectangle covering the middle of the page
};

// Writes a PDF with the given pages through MuPDF (Helvetica text at known positions).
std::vector<std::uint8_t> build_pdf(const std::vector<PageSpec>& pages);

// A one-page document saying "Hello Kelvra".
std::vector<std::uint8_t> hello_pdf();

}  // namespace kelvra::test
