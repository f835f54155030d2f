#pragma once
#include <string>
#include <vector>

#include "text/page_text.h"

namespace kelvra::cli {

// The page texts of the PDF at `path`, with the OCR text cached for it (under its identity, in
// the data directory) merged in. Throws UserError with the user's message on failure.
std::vector<text::PageText> page_texts_of(const std::string& path);

}  // namespace kelvra::cli
