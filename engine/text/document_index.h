#pragma once
#include <string>
#include <vector>

#include "text/page_text.h"

namespace kelvra::text {

class IndexStore;
class TextCache;

// Makes sure the document has a full-text index: if it has none, indexes its cached page texts.
// False when it has neither an index nor cached page texts (logged); search then goes without.
bool ensure_document_indexed(IndexStore& index, TextCache& cache, const std::string& fileHash);

// After a document's page texts changed (OCR added words): re-indexes every page when the
// document has an index, so the new words are found. One without an index gets it from the new
// texts at its first search.
void refresh_document_index(IndexStore& index, const std::string& fileHash, const std::vector<PageText>& pages);

}  // namespace kelvra::text
