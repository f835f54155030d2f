#pragma once
#include <chrono>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ai/panel_vision.h"
#include "core/cancellation.h"
#include "ocr/word_boxes.h"
#include "text/page_text.h"

namespace kelvra::ai {
class AiClient;
}
namespace kelvra::storage {
class OcrCacheStore;
}

namespace kelvra::ocr {

inline constexpr double kOcrRenderScale = 1.5;
inline constexpr int kOcrBatchSize = 1;
inline constexpr int kOcrBatchesInFlight = 2;
inline constexpr const char* kOcrModel = "qwen3-vl-235b-a22b";
inline constexpr int kOcrListedFailures = 20;
// Pages whose text holds fewer characters than this (UTF-16 units, as the view counts) look scanned.
inline constexpr std::size_t kScannedPageChars = 30;

// `total` pages to OCR in this run, `done` of them finished (either way), `currentBatch` the
// pages in flight, ascending.
struct OcrProgress {
    int total = 0;
    int done = 0;
    std::vector<int> currentBatch;
};

// What a run uses. `client` may be null for a device-only run.
struct OcrRunServices {
    ai::PageRenderer render;
    storage::OcrCacheStore& cache;
    ai::AiClient* client = nullptr;
    // The local engine's words of a PNG page image `width` × `height` points.
    std::function<std::vector<OcrWordBox>(std::span<const std::uint8_t>, double, double)> word_boxes =
        recognize_word_boxes;
};

struct OcrRunOptions {
    std::string fileHash;
    std::vector<int> pages;
    // The page text comes from the local engine and nothing is sent to the AI service.
    bool local_only = false;
    std::chrono::milliseconds retry_delay{2000};
    std::function<void(const OcrProgress&)> on_progress;  // called one at a time
    // Checked before each batch starts; it also ends a retry's wait (the batch then fails).
    // Batches in flight finish.
    core::CancellationToken cancel;
    // Shutdown: drops the service calls in flight as well.
    core::CancellationToken stop;
};

struct OcrRunResult {
    std::map<int, std::string> pages;  // the document's OCR texts after the run
    std::vector<int> failedPages;      // ascending
    std::map<int, std::string> errors;  // each failed page: the last error of its batch
    std::optional<std::string> message;  // the summary when pages failed
    int stored = 0;                      // records written by this run
    bool cancelled = false;
    // The text came from the local engine: asked for, or the AI service could not be reached
    // (the run then goes on on the device).
    bool on_device = false;
};

// OCRs the pages of `options.pages` that have no record yet: each page rendered at 1.5, its text
// from the AI service (or the local engine), its word boxes from the local engine, the record
// written to the OCR cache. Batches of one page, two in flight; a retryable failure is tried once
// more after `retry_delay`.
OcrRunResult run_ocr_on_pages(OcrRunServices services, const OcrRunOptions& options);

// "OCR finished with 5/30 pages succeeded. Failed pages: 1, 2, … (+5 more). The …"
std::string ocr_failure_message(int ok, int total, std::vector<int> failed_pages);

// Word boxes as OCR records store them (`searchable_entry` reads them back).
nlohmann::json word_boxes_json(const std::vector<OcrWordBox>& boxes);
// The pages 1…`page_count` whose chunks hold fewer than kScannedPageChars characters together and
// that have no OCR text in `ocr`, ascending.
std::vector<int> scanned_pages(const std::vector<text::TextChunk>& chunks, int page_count,
                               const std::map<int, std::string>& ocr = {});

// Whether a failure with this HTTP status (none: no numeric status) is tried once more.
bool ocr_retryable(std::optional<int> status);

}  // namespace kelvra::ocr
