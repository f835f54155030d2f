#pragma once
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "ai/ai_requests.h"
#include "privacy/pii_scan.h"
#include "text/page_text.h"

// A document's text with the personal information the user confirmed replaced by placeholders
// ("[EMAIL]"), for models that forward what they are sent to outside companies.
namespace kelvra::privacy {

// The kept copy of one document (see SanitizedTextCache).
struct SanitizedDocument {
    std::int64_t id = 0;
    std::string fileHash;
    std::int64_t sanitizedAt = 0;  // ms since the epoch
    bool pdfRedacted = false;      // written by a PII redaction of the PDF itself
    std::string riskLevel = "none";
    std::vector<PiiEntity> entities;                  // the ones replaced
    std::vector<ai::ContextChunk> sanitizedChunks;    // one per text chunk, in chunk order
    std::vector<std::string> excludedEntities;        // values the user left in the text
};

// {id, fileHash, sanitizedAt, pdfRedacted? (when set), riskLevel, entities: [{type, value,
// redactedValue, page, confidence}], sanitizedChunks: [{text, page}], excludedEntities}
nlohmann::json to_json(const SanitizedDocument& doc);
nlohmann::json entities_json(const std::vector<PiiEntity>& entities);

// Every occurrence of `value` in `text` (exact, case-sensitive) replaced by `placeholder`, left to
// right; what is put in is not searched again. An empty value changes nothing.
std::string replace_value(std::string_view text, std::string_view value, std::string_view placeholder);

struct Sanitization {
    std::vector<PiiEntity> entities;            // the entities whose value is selected
    std::vector<ai::ContextChunk> chunks;       // one per text chunk, with its page
    std::vector<std::string> excluded;          // values not selected, in entity order, once each
};
// Each chunk's content with, for each entity in answer order whose value is selected, every
// occurrence of the value replaced by its placeholder (the detector's `redactedValue`, "[TYPE]"
// when it gave none). An entity listed earlier is replaced first, so when a part of a name comes
// before the full name, the full name no longer matches.
Sanitization sanitize_chunks(const std::vector<text::TextChunk>& chunks, const std::vector<PiiEntity>& entities,
                             const std::vector<std::string>& selected);

// What the detector is asked about for a sanitisation: every text chunk, in order, no limit.
std::vector<ai::ContextChunk> sanitization_scan_chunks(const std::vector<text::TextChunk>& chunks);

// The sanitisation dialog's scan: {hasPii, riskLevel, entities, selected (every value, once),
// expanded (categories present), groups: [{type, label, color, entities: [entity]}] in the
// categories' order (one row per entity; unknown types after OTHER)}.
nlohmann::json sanitization_review_json(const PiiScanResult& scan);

// none without a record; else {hasPii, riskLevel, entityCounts (all eight categories), totalEntities}.
nlohmann::json pii_summary_json(const SanitizedDocument* doc);

// The preview of what the AI will see: {pages: [{page, chunks: [[{text} | {text, label, type,
// color}]]}] (pages sorted; bracketed labels of capital letters and underscores as badges in
// their category's colour, OTHER's for a label that is no category), categories: [{type, label,
// color, count}] (present ones), legend: [{type, label, color}] (all eight)}.
nlohmann::json sanitized_preview_json(const SanitizedDocument& doc);

}  // namespace kelvra::privacy
