#pragma once
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "ai/ai_requests.h"
#include "privacy/pii_text.h"

namespace kelvra::ai {
class AiClient;
}

// Detection of personal information: the page text cut into requests for the detector, the
// answers merged, and every value the detector names placed on the pages. What counts as
// personal information is the detector's call alone.
namespace kelvra::privacy {

inline constexpr std::size_t kMaxScanChunks = 20;
// Above this many characters in all chunks the scan is sent in batches, in parallel.
inline constexpr std::size_t kSingleRequestChars = 4000;
inline constexpr std::size_t kChunksPerBatch = 3;

struct PiiEntity {
    std::string type;           // EMAIL, PHONE, SSN, CREDIT_CARD, ADDRESS, NAME, DOB, OTHER
    std::string value;          // the literal text found
    std::string redactedValue;  // the detector's placeholder, "[EMAIL]"
    int page = 1;
    double confidence = 0;
};

struct PiiScanResult {
    bool hasPii = false;
    std::string riskLevel = "none";  // none, low, medium, high
    std::vector<PiiEntity> entities;
};

// One occurrence of an entity on one page; an entity found nowhere has one match, not located,
// on the detector's page.
struct PiiMatch {
    PiiEntity entity;
    int page = 1;
    std::vector<PdfRect> rects;  // one per line, padded
    bool located = false;
};

// Pages with text, one chunk each; past 20 pages, runs of ceil(pages / 20) pages joined by a
// blank line, the chunk's page being the first.
std::vector<ai::ContextChunk> buildScanChunks(const std::vector<PositionedPageText>& pages);

// More than 4000 characters in all: the scan goes out in batches whose answers are merged.
bool sent_in_batches(const std::vector<ai::ContextChunk>& chunks);
// Batches of 3 chunks when the chunks hold more than 4000 characters; one batch of all of them
// otherwise (its answer is taken as it is).
std::vector<std::vector<ai::ContextChunk>> scan_batches(const std::vector<ai::ContextChunk>& chunks);
std::string batch_progress(std::size_t chunks, std::size_t batches);

// A detector answer (the envelope's data). Malformed entities are left out.
PiiScanResult scan_result_from_json(const nlohmann::json& data);
// Batch answers: entities in batch order, one per value and page (the highest confidence, the
// first on a tie); the highest known risk level; hasPii when an entity is left.
PiiScanResult mergeScanResults(const std::vector<PiiScanResult>& answers);

// Every occurrence of every entity on every page, whatever page the detector named.
std::vector<PiiMatch> locateEntities(const std::vector<PiiEntity>& entities, const std::vector<PositionedPageText>& pages);

struct PiiScan {
    PiiScanResult result;
    std::vector<PiiMatch> matches;
    std::vector<std::string> selected;  // values with a located match, in order of first match
    std::vector<std::string> expanded;  // categories among the entities, in order of first entity
};

using ScanProgress = std::function<void(const std::string& message)>;
// Asks the detector about `chunks`: one request, its answer as it is, or past 4000 characters
// batches issued together and merged (one failure fails the scan).
PiiScanResult detect_pii(ai::AiClient& client, const std::string& fileHash, const std::vector<ai::ContextChunk>& chunks,
                         const ScanProgress& progress = {});
// Asks the detector about `pages` (batches issued together, one failure fails the scan) and
// places what it found.
PiiScan scan_for_pii(ai::AiClient& client, const std::string& fileHash, const std::vector<PositionedPageText>& pages,
                     const ScanProgress& progress);

// A value the user adds by hand: an OTHER entity located on the pages. UserError "This value is
// already in the list" or "Value not found in the PDF text"; nothing for a blank value.
std::vector<PiiMatch> locate_custom_value(const std::string& value, const std::vector<PiiMatch>& listed,
                                          const std::vector<PositionedPageText>& pages);

}  // namespace kelvra::privacy
