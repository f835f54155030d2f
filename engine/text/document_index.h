#pragma once
#include <string>

namespace kelvra::text {

class IndexStore;
class TextCache;

// Makes sure the document has a full-text index: if it has none, indexes its cached page texts.
// False when it has neither an index nor cached page texts (logged); search then goes without.
bool ensure_document_indexed(IndexStore& index, TextCache& cache, const std::string& fileHash);

}  // namespace kelvra::text
