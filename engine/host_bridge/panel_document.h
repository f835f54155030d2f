#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ai/ai_requests.h"
#include "ai/panel_vision.h"
#include "text/page_text.h"

namespace kelvra::pdf {
class DocumentPool;
}

namespace kelvra::host_bridge {

class Engine;

// What the document panel's commands read of the workspace's current document. A `fileHash`
// that is not the open document has no text and no pages here.
struct DocumentText {
    std::vector<text::TextChunk> chunks;
    bool isImageOnly = false;
};
DocumentText document_text(Engine& e, const std::string& fileHash);

// The open document's pages that look scanned: their chunks hold fewer than 30 characters
// (UTF-16 units, as the view counts) and they have no OCR text; ascending. Empty while `fileHash`
// is not open or its text is still being extracted (`ready` false).
struct ScannedPages {
    std::vector<int> pages;
    bool ready = false;
};
ScannedPages scanned_pages(Engine& e, const std::string& fileHash, const DocumentText& text);

// The document's sanitised chunks when a question or summary sends them instead of its text:
// the sanitised version is on, `model` is anonymised and a copy that opens is kept. None
// otherwise: the text goes as extracted.
std::optional<std::vector<ai::ContextChunk>> sanitized_replacement(Engine& e, const std::string& fileHash,
                                                                   const std::string& model, bool useSanitized);

// The most pixels a page image sent to the AI may have: a Letter page at scale 2 has 1.9 million.
inline constexpr std::int64_t kMaxPageImagePixels = 8'000'000;

// Renders pages of `pool` to PNG data URLs (capped at kMaxPageImagePixels); pages outside the
// document or failing to render give nothing.
ai::PageRenderer page_renderer(std::shared_ptr<pdf::DocumentPool> pool);

}  // namespace kelvra::host_bridge
