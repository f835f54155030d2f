/*
 * Recognises text on a document's pages and stores it in the OCR cache. `run_ocr_on_pages` asks
 * the cache which pages need work, hands them to a `Run` and collects the outcome once its worker
 * threads are joined. Workers take batches from a shared position; a batch is rendered, sent to
 * the AI service while word positions are computed locally, and saved page by page. If the service
 * can't be reached, the run switches to text built from the local words. A failed batch is retried
 * at most once.
 */
#include "ocr/ocr_run.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <thread>

#include "ai/ai_client.h"
#include "ai/http_client.h"
#include "core/log.h"
#include "core/utf8.h"
#include "storage/clock.h"
#include "storage/input_policy.h"
#include "storage/ocr_cache_store.h"
#include "storage/secret_store.h"

namespace kelvra::ocr {

using nlohmann::json;

namespace {

// A batch that failed, with the HTTP status when there was one.
struct BatchError : std::runtime_error {
    BatchError(const std::string& message, std::optional<int> status) : std::runtime_error(message), status(status) {}
    std::optional<int> status;
};

struct RenderedPage {
    int page = 0;
    std::string dataUrl;
    std::string png;
    double width = 0, height = 0;  // points
};

using Boxes = std::optional<std::vector<OcrWordBox>>;

// Treats the service's "No text found" reply, in any case, like an empty page, so the phrase is
// not stored as the page's text.
bool no_text_found(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower.empty() || lower == "no text found";
}

// Waits `delay` or until `cancel` is set; false when cancelled.
bool wait_unless_cancelled(std::chrono::milliseconds delay, const core::CancellationToken& cancel) {
    std::mutex mutex;
    std::condition_variable cv;
    bool woken = false;
    // Registered before the mutex is locked below, because the callback takes the same mutex. The
    // `woken` flag makes the wait immune to spurious wake-ups and to a cancel that comes before
    // the wait begins.
    auto registration = cancel.on_cancel([&] {
        std::lock_guard lock(mutex);
        woken = true;
        cv.notify_all();
    });
    std::unique_lock lock(mutex);
    cv.wait_for(lock, delay, [&] { return woken; });
    return !woken;
}

// The state of one run, shared by its workers. It keeps references to the services and options, so
// both must outlive it.
class Run {
public:
    Run(OcrRunServices& s, const OcrRunOptions& o, std::vector<int> pages) : s_(s), o_(o), pages_(std::move(pages)) {
        progress_.total = static_cast<int>(pages_.size());
    }

    void run_workers() {
        // Rounds up, so a short last batch counts: with a batch size of 4, 9 pages make 3 batches.
        // No more threads are started than there are batches.
        std::size_t batches = (pages_.size() + kOcrBatchSize - 1) / kOcrBatchSize;
        // The `jthread` destructors join when this vector goes out of scope, so the method returns
        // only after the workers have ended.
        std::vector<std::jthread> workers;
        for (std::size_t i = 0; i < std::min<std::size_t>(kOcrBatchesInFlight, batches); ++i)
            workers.emplace_back([this] { work(); });
    }

    // This and the getters below take no lock; call them only after `run_workers` has returned.
    std::vector<int> failed() {
        std::sort(failed_.begin(), failed_.end());
        return failed_;
    }
    int stored() const { return stored_; }
    bool on_device() const { return on_device_; }
    const std::map<int, std::string>& errors() const { return errors_; }

private:
    void work();
    void process_with_retry(std::size_t index, const std::vector<int>& batch);
    void process(const std::vector<int>& batch);
    std::vector<RenderedPage> render(const std::vector<int>& batch);
    std::vector<Boxes> word_boxes(const std::vector<RenderedPage>& pages);
    json service_results(const std::vector<RenderedPage>& pages);
    void save(const RenderedPage& page, const std::string& text, const Boxes& boxes, const std::string& created);
    void report(const std::vector<int>& batch, bool start);

    OcrRunServices& s_;
    const OcrRunOptions& o_;
    std::vector<int> pages_;
    std::mutex mutex_;  // guards what follows
    std::size_t next_ = 0;
    OcrProgress progress_;
    std::vector<int> failed_;
    std::map<int, std::string> errors_;
    int stored_ = 0;
    std::atomic<bool> on_device_{false};  // the AI service could not be reached
};

void Run::work() {
    for (;;) {
        // Cancelling is checked between batches, so a batch already taken still runs to its end.
        if (o_.cancel.cancelled()) return;
        std::vector<int> batch;
        std::size_t index = 0;
        {
            std::lock_guard lock(mutex_);
            if (next_ >= pages_.size()) return;
            // `next_` moves on by whole batches, so the division is exact. With 10 pages and a
            // batch size of 4, the starts 0, 4 and 8 give the indexes 0, 1 and 2, the last with 2
            // pages.
            index = next_ / kOcrBatchSize;
            auto end = std::min(pages_.size(), next_ + kOcrBatchSize);
            batch.assign(pages_.begin() + static_cast<std::ptrdiff_t>(next_), pages_.begin() + static_cast<std::ptrdiff_t>(end));
            next_ = end;
        }
        process_with_retry(index, batch);
    }
}

// Makes at most two attempts. A `BatchError` is tried again only if its status is worth retrying,
// any other exception regardless. The start and end reports frame both attempts, so progress
// counts the batch once.
void Run::process_with_retry(std::size_t index, const std::vector<int>& batch) {
    report(batch, true);
    std::optional<std::string> error;
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            process(batch);
            // Clears the first attempt's error; without this a batch that succeeded on retry would
            // still be recorded as failed.
            error.reset();
            break;
        } catch (const BatchError& e) {
            error = e.what();
            if (attempt > 0 || !ocr_retryable(e.status)) break;
        } catch (const std::exception& e) {
            error = e.what();
            if (attempt > 0) break;
        }
        core::log_tagged("pdfOcr", "batch failed, retrying once: " + *error);
        // A cancel during the pause leaves `error` set, so the batch is recorded as failed.
        if (!wait_unless_cancelled(o_.retry_delay, o_.cancel)) break;
    }
    if (error) {
        core::log_tagged("pdfOcr", "OCR batch permanently failed at index " + std::to_string(index) + ": " + *error);
        std::lock_guard lock(mutex_);
        // The batch is the unit of failure: its pages are listed together and share one message.
        failed_.insert(failed_.end(), batch.begin(), batch.end());
        for (int page : batch) errors_[page] = *error;
    }
    report(batch, false);
}

void Run::report(const std::vector<int>& batch, bool start) {
    std::lock_guard lock(mutex_);
    auto& current = progress_.currentBatch;
    if (start) {
        current.insert(current.end(), batch.begin(), batch.end());
        std::sort(current.begin(), current.end());
    } else {
        // Relies on the start report having added these pages; the order of the two reports for a
        // batch must not change.
        for (int page : batch) current.erase(std::find(current.begin(), current.end(), page));
        progress_.done += static_cast<int>(batch.size());
    }
    // Called with the mutex held, so progress arrives in order and never from two workers at once.
    // A slow callback holds up the other workers.
    if (o_.on_progress) o_.on_progress(progress_);
}

// Pages that don't render or decode are left out, so the result can be shorter than the batch.
// Later steps must find a page by its number, not by its place in the batch.
std::vector<RenderedPage> Run::render(const std::vector<int>& batch) {
    std::vector<RenderedPage> out;
    for (int page : batch) {
        auto image = s_.render(page, kOcrRenderScale);
        if (!image) continue;
        auto comma = image->dataUrl.find(',');
        auto png = storage::base64_decode(comma == std::string::npos ? "" : image->dataUrl.substr(comma + 1));
        if (!png) continue;
        out.push_back({page, image->dataUrl, std::move(*png), image->widthPt, image->heightPt});
    }
    return out;
}

std::vector<Boxes> Run::word_boxes(const std::vector<RenderedPage>& pages) {
    std::vector<Boxes> out;
    for (const auto& p : pages) {
        try {
            auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(p.png.data()), p.png.size());
            out.emplace_back(s_.word_boxes(bytes, p.width, p.height));
        } catch (const std::exception& e) {
            core::log_tagged("pdfOcr", "Tesseract failed on page " + std::to_string(p.page) +
                                           ", continuing without positions: " + e.what());
            // An empty entry keeps this list aligned with `pages`, which `process` indexes in step
            // with it.
            out.emplace_back(std::nullopt);
        }
    }
    return out;
}

json Run::service_results(const std::vector<RenderedPage>& pages) {
    ai::AnalyzeImagesRequest request;
    for (const auto& p : pages) request.images.push_back({p.page, p.dataUrl});
    request.mode = "ocr";
    request.model = kOcrModel;
    request.batch_size = kOcrBatchSize;
    try {
        // Only `stop` is handed to the call: `cancel` lets a request in flight finish.
        auto body = s_.client->analyze_images(request, ai::ImageAnalysisCaller::Ocr, o_.stop);
        auto results = body.find("results");
        // A reply without a "results" array counts as having no results, not as an error.
        return results != body.end() && results->is_array() ? *results : json::array();
    } catch (const ai::ServiceStatusError& e) {
        throw BatchError(e.service_message.value_or("OCR API returned " + std::to_string(e.status)), e.status);
    }
}

void Run::save(const RenderedPage& page, const std::string& text, const Boxes& boxes, const std::string& created) {
    storage::OcrEntry entry{text, std::nullopt, page.width, page.height, created};
    if (boxes) entry.wordBoxes = word_boxes_json(*boxes);
    try {
        s_.cache.saveOcrEntry(o_.fileHash, page.page, entry);
        // Locked only after the cache write, so storage work does not block the other workers. A
        // failed write is logged and not counted; it does not make the batch fail.
        std::lock_guard lock(mutex_);
        ++stored_;
    } catch (const std::exception& e) {
        core::log_tagged("pdfOcr", "saveOcrEntry failed for page " + std::to_string(page.page) + ": " + e.what());
    }
}

void Run::process(const std::vector<int>& batch) {
    auto pages = render(batch);
    if (pages.empty()) {
        core::log_tagged("pdfOcr", "renderPageFromDoc returned empty for batch");
        return;
    }
    std::vector<std::pair<int, std::string>> texts, errors;
    std::vector<Boxes> boxes;
    // The page texts from the local engine's words.
    auto texts_from_words = [&] {
        for (std::size_t i = 0; i < pages.size(); ++i) {
            if (boxes[i]) texts.emplace_back(pages[i].page, local_ocr_text(*boxes[i]));
            else errors.emplace_back(pages[i].page, "the local OCR engine failed");
        }
    };
    // The flag is read per batch, so once one batch has found the service unreachable, batches
    // begun later skip it. Batches already waiting on the service find out for themselves.
    if (o_.local_only || on_device_) {
        boxes = word_boxes(pages);
        texts_from_words();
    } else {
        // Word positions are computed while the service works. The task reads `pages` by
        // reference, so it must be finished before this scope is left, also on the error paths
        // below.
        auto local = std::async(std::launch::async, [&] { return word_boxes(pages); });
        json results;
        try {
            results = service_results(pages);
        } catch (const ai::NetworkError& e) {
            local.wait();
            // Once a response had begun the service was reachable, so this counts as a batch
            // failure and goes to the retry logic instead of switching the run to local
            // recognition.
            if (e.response_started()) throw;
            // No AI service to reach: this run recognises on the device from here on.
            core::log_tagged("pdfOcr", "AI service unreachable, recognising on this device: " + e.detail());
            on_device_ = true;
            boxes = local.get();
            texts_from_words();
        } catch (...) {
            local.wait();
            throw;
        }
        // A future can be read only once. `pages` is not empty here, so empty `boxes` means the
        // fallback above did not take the result already. After the fallback `results` is null,
        // and the loop below does nothing.
        if (boxes.empty()) boxes = local.get();
        for (const auto& r : results) {
            int page = r.value("pageNumber", 0);
            if (r.contains("error")) errors.emplace_back(page, r["error"].is_string() ? r["error"].get<std::string>() : r["error"].dump());
            else if (r.contains("ocrText") && r["ocrText"].is_string()) texts.emplace_back(page, r["ocrText"].get<std::string>());
        }
    }
    const auto created = storage::iso_time(storage::system_now_ms());
    for (const auto& [page, raw] : texts) {
        auto text = std::string(storage::trim_text(raw));
        // Matches by page number, since results may come in another order. A number that was not
        // in this batch is dropped.
        auto at = std::find_if(pages.begin(), pages.end(), [page = page](const RenderedPage& p) { return p.page == page; });
        if (no_text_found(text) || at == pages.end()) continue;
        save(*at, text, boxes[static_cast<std::size_t>(at - pages.begin())], created);
    }
    // Good pages are saved before the errors are raised, so one bad page does not cost the others
    // their text.
    if (errors.empty()) return;
    std::string message = "Per-page OCR errors: ";
    for (std::size_t i = 0; i < errors.size(); ++i)
        message += (i ? "; p" : "p") + std::to_string(errors[i].first) + ": " + errors[i].second;
    // Status 502 is one that `ocr_retryable` accepts, so page errors give the whole batch its
    // second attempt.
    throw BatchError(message, 502);
}

}  // namespace

json word_boxes_json(const std::vector<OcrWordBox>& boxes) {
    json out = json::array();
    for (const auto& b : boxes)
        out.push_back({{"text", b.text}, {"x", b.x}, {"y", b.y}, {"width", b.width}, {"height", b.height}, {"confidence", b.confidence}});
    return out;
}

std::vector<int> scanned_pages(const std::vector<text::TextChunk>& chunks, int page_count,
                               const std::map<int, std::string>& ocr) {
    std::map<int, std::size_t> length;
    // A page may have several chunks, so their lengths are added up before the comparison.
    for (const auto& c : chunks) length[c.pageNumber] += core::utf16_length(c.content);
    std::vector<int> out;
    for (int page = 1; page <= page_count; ++page)
        if (length[page] < kScannedPageChars && !ocr.contains(page)) out.push_back(page);
    return out;
}

bool ocr_retryable(std::optional<int> status) {
    // No status means no HTTP answer to judge by, and that is retried. Other statuses, such as 400
    // or 401, fail at once.
    return !status || *status == 429 || *status == 502 || *status == 503 || *status == 504;
}

// Lists the lowest page numbers first and cuts the list at the limit: with a limit of 10 and 12
// failures it ends in " (+2 more)".
std::string ocr_failure_message(int ok, int total, std::vector<int> failed_pages) {
    std::sort(failed_pages.begin(), failed_pages.end());
    std::string list;
    for (std::size_t i = 0; i < failed_pages.size() && i < kOcrListedFailures; ++i)
        list += (i ? ", " : "") + std::to_string(failed_pages[i]);
    if (failed_pages.size() > kOcrListedFailures)
        list += " (+" + std::to_string(failed_pages.size() - kOcrListedFailures) + " more)";
    return "OCR finished with " + std::to_string(ok) + "/" + std::to_string(total) + " pages succeeded. Failed pages: " +
           list + ". The successfully-OCR'd pages are saved \u2014 re-run OCR to retry the failures.";
}

OcrRunResult run_ocr_on_pages(OcrRunServices services, const OcrRunOptions& options) {
    OcrRunResult result;
    auto pages = services.cache.getPagesNeedingOcr(options.fileHash, options.pages);
    if (!pages.empty()) {
        // Checked only when there are pages to do, so a fully cached document needs no service.
        // With `local_only` the client may be null, as that path does not touch it.
        if (!options.local_only && !services.client) throw UserError("No AI service for OCR");
        Run run(services, options, pages);
        run.run_workers();
        result.failedPages = run.failed();
        result.stored = run.stored();
        result.on_device = options.local_only || run.on_device();
        result.errors = run.errors();
        if (!result.failedPages.empty()) {
            int total = static_cast<int>(pages.size());
            result.message = ocr_failure_message(total - static_cast<int>(result.failedPages.size()), total, result.failedPages);
        }
    }
    result.cancelled = options.cancel.cancelled();
    // Read after the run, so it covers the document's cached pages from earlier runs as well as
    // the new ones, even after a cancel.
    result.pages = services.cache.getCachedOcr(options.fileHash);
    return result;
}

}  // namespace kelvra::ocr
