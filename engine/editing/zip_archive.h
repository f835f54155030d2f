#pragma once
#include <string>
#include <vector>

#include "editing/edit_document.h"

namespace kelvra::editing {

// A ZIP archive (DEFLATE level 6) with one entry per document, named by `names` or
// "document_{n}.pdf" (n from 1) where a name is missing or empty. Entry names are kept to a plain
// file name (no folders) and made unique, so unpacking never writes outside one folder and no
// document replaces another.
Bytes zip_documents(const std::vector<Bytes>& documents, const std::vector<std::string>& names);

}  // namespace kelvra::editing
