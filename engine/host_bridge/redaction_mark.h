#pragma once
// The mark a PII redaction of a PDF leaves in the sanitised-text store, so the AI panel knows the
// document's personal data was removed from the file itself.
#include <string>
#include <vector>

#include "privacy/pii_scan.h"

namespace kelvra::host_bridge {

class Engine;

// Marks each of `fileHashes` as PII-redacted with the scan's risk level and entities, then
// publishes "pii-redaction-complete" {fileHash: event_hash}. Throws on a storage failure.
void mark_pdf_redacted(Engine& e, const std::vector<std::string>& fileHashes, const std::string& riskLevel,
                       const std::vector<privacy::PiiEntity>& entities, const std::string& event_hash);

}  // namespace kelvra::host_bridge
