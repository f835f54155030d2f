#pragma once

namespace kelvra::pdf {

class PdfPage;

// How many times the page's content streams draw an image: image XObjects, inline images and
// image masks, each drawing counted (an XObject drawn twice counts twice). Annotations are not
// included. Throws UserError when the page cannot be read.
int image_operation_count(const PdfPage& page);

}  // namespace kelvra::pdf
