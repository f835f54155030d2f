#pragma once
// Scanned pages made in the test: a page of known Helvetica text rendered by MuPDF, then saved as
// a page that holds nothing but that picture, with the original's geometry (media box, crop box,
// rotation), so the picture shows where the text was.
#include <string>
#include <vector>

#include "core/bytes.h"
#include "support/pdf_builder.h"

namespace kelvra::ocr::test {

// One word as poppler's `pdftotext -bbox` reports it: points, top-left origin of the page as
// displayed.
struct PlacedWord {
    std::string text;
    double x_min = 0, y_min = 0, x_max = 0, y_max = 0;
};

std::vector<PlacedWord> placed_words(const core::Bytes& pdf);

// `page` (its lines kept) as an image-only document, rendered at `scale` × 72 dpi.
core::Bytes scanned_copy(const kelvra::test::PageSpec& page, double scale = 2);

// A page image as the OCR run makes it: the first page rendered at 1.5, and its size in points.
struct PageImage {
    core::Bytes png;
    double width = 0, height = 0;
};
PageImage render_for_ocr(const core::Bytes& pdf);

}  // namespace kelvra::ocr::test
