/*
 * Runs the life of the current document: checks and opens it, publishes its state and processes
 * its text on a background thread. The ways to load a document lead to begin, which swaps in a
 * fresh Current and starts a pipeline; that reuses cached text or extracts it, then runs the
 * analyses on freshly extracted text. mutex_ guards Current, the pipeline list and the generation,
 * and methods ending in _locked expect it to be held. Starting a pipeline or clearing the session
 * raises the generation, and a run whose number no longer matches leaves the state alone.
 */
#include "viewing/document_session.h"

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <iterator>

#include "core/app_config.h"
#include "core/event_bus.h"
#include "core/log.h"
#include "core/user_error.h"
#include "core/utf8.h"
#include "pdf/pdf_document.h"
#include "storage/input_policy.h"
#include "storage/pdf_store.h"
#include "storage/storage.h"
#include "storage/storage_accounting.h"
#include "text/chunking.h"
#include "text/database_index_store.h"
#include "text/document_index.h"
#include "text/file_hash.h"
#include "text/ocr_texts.h"
#include "text/page_text_extraction.h"
#include "text/text_cache.h"
#include "viewing/document_registry.h"
#include "viewing/read_scope.h"

namespace kelvra::viewing {

using nlohmann::json;

namespace {

constexpr const char* kStateEvent = "kelvra:document-state";

// Takes what follows the last slash, and tries backslashes when there is no slash or nothing
// follows it. "/home/a/report.pdf" gives "report.pdf", "C:\docs\a.pdf" gives "a.pdf", and "/tmp/"
// ends up as "document.pdf". A backslash inside a name that follows a slash is kept.
std::string base_name(const std::string& path) {
    auto slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty() || slash == std::string::npos) {
        auto back = path.find_last_of('\\');
        if (back != std::string::npos) name = path.substr(back + 1);
    }
    return name.empty() ? "document.pdf" : name;
}

// (Almost) no extractable text: under 50 characters over several pieces, under 20 for one.
bool is_image_only(std::size_t total_length, std::size_t pieces) {
    // With 30 characters, two pieces count as image only (30 < 50) but one piece does not (30 >=
    // 20). No pieces at all use the single-piece limit, and 0 < 20 makes that image only.
    return pieces > 1 ? total_length < 50 : total_length < 20;
}

// The steady clock keeps the figure right when the system time is adjusted during a run.
double elapsed_ms(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

// Replaced as a whole by begin and clear, so a field added here starts at its default for the next
// document. An empty fileHash is read as no document; a null pool means there is nothing to
// extract from.
struct DocumentSession::Current {
    std::string docId;
    std::string fileName;
    std::uint64_t fileSize = 0;
    std::string fileHash;
    json describe = nullptr;  // pageCount and pages, from the registry
    bool isLoadingPdf = false;
    bool isProcessingText = false;
    std::optional<std::pair<int, int>> progress;
    bool isImageOnly = false;
    std::vector<text::TextChunk> chunks;
    json analysis = nullptr;
    json classification = nullptr;
    json figureCatalog = nullptr;
    std::optional<std::string> restoreFileName;
    std::optional<std::string> error;
    std::optional<std::string> loadError;
    std::shared_ptr<pdf::DocumentPool> pool;
};

DocumentSession::DocumentSession(Services services) : s_(services), cur_(std::make_unique<Current>()) {
    // OCR adds text to pages: extract again for the same identity and replace the cache.
    ocr_subscription_ = s_.events.subscribe([this](const std::string& name, const json& payload) {
        // Other events, the session's own state events among them, leave before the lock is taken;
        // those are published with mutex_ held.
        if (name != "kelvra:ocr-completed") return;
        std::lock_guard lock(mutex_);
        if (!cur_->pool || cur_->fileHash.empty()) return;
        // A payload that names no document is taken to concern the current one.
        if (payload.is_object() && payload.contains("fileHash") && payload["fileHash"] != cur_->fileHash) return;
        start_pipeline_locked(true, std::nullopt);
    });
}

DocumentSession::~DocumentSession() {
    // Unsubscribing comes first, so that a later OCR event does not start another pipeline once
    // the list has been taken.
    s_.events.unsubscribe(ocr_subscription_);
    std::vector<Pipeline> threads;
    {
        std::lock_guard lock(mutex_);
        // The list is swapped out so the joins happen without the lock: a run takes mutex_ on its
        // way to the end, and joining it while holding the mutex would deadlock.
        threads.swap(pipelines_);
    }
    // All runs are asked to stop before the first join, so they wind down together and not one
    // after another.
    for (auto& p : threads) p.thread.request_stop();
    threads.clear();  // joins
}

// Absent values become null rather than missing keys. Only the number of chunks is sent, because
// this record goes out with each state change; the text itself comes from textChunks.
json DocumentSession::record_locked() const {
    const auto& c = *cur_;
    json r;
    r["docId"] = c.docId.empty() ? json(nullptr) : json(c.docId);
    r["fileName"] = c.fileName;
    r["fileSize"] = c.fileSize;
    r["fileHash"] = c.fileHash;
    // describe is null with no document or one that could not be opened, which reads as 0 pages.
    r["pageCount"] = c.describe.is_object() ? c.describe.value("pageCount", 0) : 0;
    r["pages"] = c.describe.is_object() ? c.describe.value("pages", json::array()) : json::array();
    r["isLoadingPdf"] = c.isLoadingPdf;
    r["isProcessingText"] = c.isProcessingText;
    r["textExtractionProgress"] =
        c.progress ? json{{"page", c.progress->first}, {"total", c.progress->second}} : json(nullptr);
    r["isImageOnly"] = c.isImageOnly;
    r["textChunkCount"] = c.chunks.size();
    r["documentAnalysis"] = c.analysis;
    r["documentClassification"] = c.classification;
    r["figureCatalog"] = c.figureCatalog;
    r["restoreInfo"] = c.restoreFileName ? json{{"fileName", *c.restoreFileName}} : json(nullptr);
    r["error"] = c.error ? json(*c.error) : json(nullptr);
    r["loadError"] = c.loadError ? json(*c.loadError) : json(nullptr);
    return r;
}

// Publishing under the lock makes the records go out in the order of the changes they describe.
void DocumentSession::publish_locked() { s_.events.publish(kStateEvent, record_locked()); }

json DocumentSession::state() const {
    std::lock_guard lock(mutex_);
    return record_locked();
}

std::vector<text::TextChunk> DocumentSession::textChunks() const {
    std::lock_guard lock(mutex_);
    // Returns a copy, since the next document replaces Current and its chunks.
    return cur_->chunks;
}

std::string DocumentSession::fileHash() const {
    std::lock_guard lock(mutex_);
    return cur_->fileHash;
}

// The caller names the document it is working on and gets null once another one is current, so it
// cannot draw on the wrong file's pages.
std::shared_ptr<pdf::DocumentPool> DocumentSession::pool(const std::string& fileHash) const {
    std::lock_guard lock(mutex_);
    if (fileHash.empty() || cur_->fileHash != fileHash) return nullptr;
    return cur_->pool;
}

void DocumentSession::set_profile(const std::string& fileHash, json analysis, json classification) {
    std::lock_guard lock(mutex_);
    // Results for a document that is no longer current are dropped without an event.
    if (fileHash.empty() || cur_->fileHash != fileHash) return;
    cur_->analysis = std::move(analysis);
    cur_->classification = std::move(classification);
    publish_locked();
}

void DocumentSession::set_analyses(Analyses analyses) {
    std::lock_guard lock(mutex_);
    analyses_ = std::move(analyses);
}

// Leaves the current document in place and only adds the message. The message goes away when begin
// or clear replaces Current.
void DocumentSession::report_error(const std::string& message) {
    std::lock_guard lock(mutex_);
    cur_->error = message;
    cur_->isLoadingPdf = false;
    publish_locked();
}

void DocumentSession::begin(core::Bytes bytes, const std::string& name, std::string fileHash, bool store) {
    // Read before the bytes are moved into the registry.
    const auto size = bytes.size();
    // The viewer's document. A file the PDF engine cannot read stays current (its name and
    // identity show) with the viewer's load error; it gets no text pipeline and no restore copy.
    std::string docId;
    std::optional<std::string> loadError;
    std::shared_ptr<pdf::DocumentPool> pool;
    json describe = nullptr;
    try {
        docId = s_.documents.open(std::move(bytes), name);
        describe = s_.documents.describe(docId);
        pool = s_.documents.get(docId)->pool;
    } catch (const UserError& e) {
        loadError = e.what();
    }
    // The restore copy is written by the pipeline, off the path to the first page: encrypting and
    // writing a large file takes longer than showing it.
    std::optional<std::string> store_as;
    if (store && !loadError) store_as = name;

    std::string previous;
    {
        std::lock_guard lock(mutex_);
        previous = cur_->docId;
        auto restore = std::move(cur_->restoreFileName);
        cur_ = std::make_unique<Current>();
        cur_->docId = docId;
        cur_->fileName = name;
        cur_->fileSize = size;
        cur_->fileHash = std::move(fileHash);
        cur_->describe = std::move(describe);
        cur_->isLoadingPdf = !loadError;
        cur_->loadError = loadError;
        cur_->pool = pool;
        (void)restore;  // every way into a new document clears the restore offer
        // Started before publishing, so the first state of the new document already has
        // isProcessingText set.
        if (pool) start_pipeline_locked(false, store_as);
        publish_locked();
    }
    // Closed only after the published state names the new document, so the view is not left with
    // an id that is already gone. A pipeline still reading the old file holds its own reference to
    // the pool.
    if (!previous.empty()) s_.documents.close(previous);
}

// The upload limit and the file check come before hashing and opening, so a refused file costs
// little and the current document stays, with only the error added.
json DocumentSession::loadPdf(core::Bytes bytes, const std::string& name, const std::string& type) {
    auto& limiter = s_.upload_limiter ? *s_.upload_limiter : storage::upload_limiter();
    if (!limiter.isAllowed()) {
        report_error(storage::upload_wait_message(limiter.getRemainingTime()));
        return state();
    }
    auto check = storage::validateFile({name, bytes.size(), type});
    if (!check.isValid) {
        report_error(check.error.value_or("Invalid file"));
        return state();
    }
    try {
        // This check can only warn. Neither low space nor a failure of the check itself keeps the
        // document from opening.
        auto quota = storage::checkStorageBeforeUpload(s_.storage, bytes.size());
        if (quota.shouldWarn && quota.warningMessage)
            s_.events.publish("kelvra:notify", json{{"message", *quota.warningMessage}});
    } catch (const std::exception& e) {
        core::log_warn("usePdfDocument", std::string("storage check failed: ") + e.what());
    }
    try {
        // Hashed first, because begin takes the bytes over.
        auto hash = text::computeFileHash(bytes);
        begin(std::move(bytes), name, std::move(hash), true);
    } catch (const std::exception& e) {
        // An exception with an empty message still gives the user something to read.
        report_error(e.what()[0] ? e.what() : "Failed to process PDF file");
    }
    return state();
}

// Goes on through loadPdf, so a file opened by path meets the same upload limit and validation as
// an uploaded one. The size limit is also passed to the read.
json DocumentSession::loadPath(const std::string& path) {
    core::Bytes bytes;
    try {
        bytes = s_.scope.read(path, core::app_config().security.maxFileSize);
    } catch (const std::exception& e) {
        core::log_tagged("loadPdfFromPath", std::string("Failed to read file: ") + e.what());
        report_error(std::string("Failed to open file: ") + e.what());
        return state();
    }
    return loadPdf(std::move(bytes), base_name(path), "application/pdf");
}

json DocumentSession::loadSample(core::Bytes bytes) {
    if (bytes.empty()) {
        core::log_tagged("usePdfDocument", "Failed to load sample PDF: Failed to load sample PDF");
        report_error("Failed to load sample PDF. Please try uploading your own file.");
        return state();
    }
    auto hash = text::computeFileHash(bytes);
    // The final false keeps the sample from being stored as the restore copy, and it does not pass
    // the upload checks either.
    begin(std::move(bytes), "sample-document.pdf", std::move(hash), false);
    return state();
}

json DocumentSession::restore() {
    try {
        auto last = s_.storage.pdfs().getLastPDF();
        if (!last) {
            report_error("No PDF available to restore");
            return state();
        }
        // A restored document keeps the identity stored with it.
        begin(std::move(last->fileData), last->fileName, last->fileHash, false);
    } catch (const std::exception& e) {
        core::log_tagged("usePdfDocument", std::string("Failed to restore PDF: ") + e.what());
        report_error("Failed to restore PDF");
    }
    return state();
}

// The new bytes get their own hash, so cached text of the earlier content is not looked up for
// them. No restore copy is written.
json DocumentSession::replace(core::Bytes bytes, const std::string& name) {
    auto hash = text::computeFileHash(bytes);
    begin(std::move(bytes), name, std::move(hash), false);
    return state();
}

// Withdraws only the offer; the stored copy is not touched.
json DocumentSession::dismissRestore() {
    std::lock_guard lock(mutex_);
    cur_->restoreFileName.reset();
    publish_locked();
    return record_locked();
}

json DocumentSession::clear() {
    std::string previous;
    {
        std::lock_guard lock(mutex_);
        ++generation_;  // a running pipeline's results are stale now
        // Only asked to stop, not joined, so clearing returns without waiting for the extraction.
        // The entries stay in the list until a later start reaps them or the session joins them.
        for (auto& p : pipelines_) p.thread.request_stop();
        previous = cur_->docId;
        cur_ = std::make_unique<Current>();
        publish_locked();
    }
    if (!previous.empty()) s_.documents.close(previous);
    return state();
}

// begin leaves isLoadingPdf set for a file it could open, so the loading state lasts until this
// call, an error or a clear.
json DocumentSession::markReady() {
    std::lock_guard lock(mutex_);
    cur_->isLoadingPdf = false;
    publish_locked();
    return record_locked();
}

void DocumentSession::check_restore_offer() {
    try {
        // Asked first, so that the whole file is not loaded when there is nothing recent to offer.
        if (!s_.storage.pdfs().hasRecentPDF()) return;
        auto last = s_.storage.pdfs().getLastPDF();
        if (!last) return;
        std::lock_guard lock(mutex_);
        if (!cur_->fileHash.empty()) return;  // a document arrived meanwhile
        cur_->restoreFileName = last->fileName;
        publish_locked();
    } catch (...) {
        // The offer is a convenience; a store that cannot be read offers nothing.
    }
}

// Erasing an entry destroys its jthread, which joins. That is possible under the lock only because
// done is set after run_pipeline has returned, when the thread no longer needs mutex_.
void DocumentSession::reap_threads_locked() {
    // Finished runs are joined at once (quick: they have returned).
    std::erase_if(pipelines_, [](Pipeline& p) { return p.done->load(); });
}

// Replaces whatever run is active without waiting for it. Older runs may go on for a while beside
// the new one, each with its own hash and pool captured by value, so they do not depend on what
// cur_ holds by then.
void DocumentSession::start_pipeline_locked(bool reextract, std::optional<std::string> store_as) {
    // If run 4 is extracting when this makes the number 5, run 4 finds 5 != 4 at its next check
    // and gives up, even if it has not yet noticed the stop request.
    auto generation = ++generation_;
    for (auto& p : pipelines_) p.thread.request_stop();
    reap_threads_locked();
    cur_->isProcessingText = true;
    // Shared by the list entry and the thread, because the entry can move when the vector grows or
    // is swapped out.
    auto done = std::make_shared<std::atomic<bool>>(false);
    pipelines_.push_back(Pipeline{done, std::jthread([this, generation, hash = cur_->fileHash, pool = cur_->pool,
                                                      reextract, store_as, done](std::stop_token stop) {
                                      // Background work: below the requests that draw pages (the
                                      // extraction threads it starts inherit this).
                                      setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 10);
                                      run_pipeline(generation, hash, pool, reextract, store_as, stop);
                                      done->store(true);
                                  })});
}

// What one run needs, fixed at its start, so it can be read without the lock while cur_ may
// already belong to another document.
struct DocumentSession::PipelineRun {
    std::uint64_t generation;
    std::string fileHash;
    std::shared_ptr<pdf::DocumentPool> pool;
    bool reextract;
    std::stop_token stop;
    std::chrono::steady_clock::time_point started{};
};

// The early returns leave isProcessingText as it is: they are taken when the run was superseded or
// told to stop, and the flag then belongs to whatever came after. A failure, in contrast, falls
// through to the block that clears it.
void DocumentSession::run_pipeline(std::uint64_t generation, std::string fileHash,
                                   std::shared_ptr<pdf::DocumentPool> pool, bool reextract,
                                   std::optional<std::string> store_as, std::stop_token stop) {
    PipelineRun run{generation, std::move(fileHash), std::move(pool), reextract, std::move(stop)};
    // A document replaced before its copy was written is not kept for restore.
    if (store_as && !run.stop.stop_requested()) store_restore_copy(run, *store_as);
    run.started = std::chrono::steady_clock::now();
    std::vector<text::PageText> pages;
    bool fresh = false;
    try {
        text::TextCache cache(s_.storage.databases(), s_.storage.passphrases());
        // Nothing means a cache miss, Continue that the cached text is in place, and Abandon that
        // the run is stale.
        std::optional<Step> cached;
        // After OCR the cache still holds the text from before it, so the lookup is skipped.
        if (!run.reextract) cached = use_cached_text(run, cache);
        if (cached == Step::Abandon) return;
        if (!cached) {
            if (extract_text(run, cache, pages) == Step::Abandon) return;
            // Set only once extract_text has returned, so an exception on the way, including one
            // from the cache write, means no analyses.
            fresh = true;
        }
    } catch (const text::ExtractionCancelled&) {
        return;
    } catch (const std::exception& e) {
        core::log_tagged("usePdfDocument", std::string(run.reextract ? "re-extract after OCR failed: " : "Failed to process text: ") + e.what());
        std::lock_guard lock(mutex_);
        if (generation_ == run.generation && !run.stop.stop_requested()) {
            // After a failed re-extraction the earlier text is still in place, so the failure is
            // only logged.
            if (!run.reextract) cur_->error = "Failed to process PDF text";
            cur_->progress.reset();
        }
    }
    {
        std::lock_guard lock(mutex_);
        if (generation_ != run.generation) return;
        cur_->isProcessingText = false;
        publish_locked();
    }
    // Runs after isProcessingText is cleared, so the text is usable while the analyses are still
    // working. Text taken from the cache does not start them.
    if (fresh && !run.stop.stop_requested()) run_analyses(run, pages);
}

// A failure here costs only the restore copy; it is caught so that text processing still goes
// ahead.
void DocumentSession::store_restore_copy(const PipelineRun& run, const std::string& name) {
    try {
        s_.storage.pdfs().storePDF(name, "application/pdf", *run.pool->bytes(), run.fileHash);
    } catch (const std::exception& e) {
        core::log_tagged("usePdfDocument", std::string("Failed to store PDF: ") + e.what());
    }
}

std::optional<DocumentSession::Step> DocumentSession::use_cached_text(const PipelineRun& run, text::TextCache& cache) {
    std::optional<text::CachedDocument> cached = cache.getCachedDocument(run.fileHash);
    if (!cached || !cached->has_text() || !cached->textChunks) return std::nullopt;
    std::size_t total = 0;
    for (auto& c : *cached->textChunks) total += core::utf16_length(c.content);
    // The cache is read before the lock is taken, and the generation check that follows catches a
    // document replaced in the meantime. A classification older than the default age is left out.
    auto classification = cache.getCachedClassification(run.fileHash);
    std::lock_guard lock(mutex_);
    if (generation_ != run.generation || run.stop.stop_requested()) return Step::Abandon;
    // Nothing is published here; run_pipeline does it once, together with the end of
    // isProcessingText.
    cur_->chunks = *cached->textChunks;
    cur_->isImageOnly = is_image_only(total, cur_->chunks.size());
    if (classification)
        cur_->classification = {{"type", classification->type},
                                {"confidence", classification->confidence},
                                {"reasoning", classification->reasoning}};
    s_.events.publish("kelvra:metric",
                      {{"name", "text_processing_cache_hit"}, {"value", elapsed_ms(run.started)}, {"unit", "ms"}});
    return Step::Continue;
}

DocumentSession::Step DocumentSession::extract_text(const PipelineRun& run, text::TextCache& cache,
                                                    std::vector<text::PageText>& pages) {
    // Reads generation_, so it may only be called with mutex_ held.
    auto current = [&] { return generation_ == run.generation && !run.stop.stop_requested(); };
    text::ExtractOptions options;
    options.fileHash = run.fileHash;
    options.ocrTexts = text::cached_ocr_reader(s_.storage.databases());
    options.stop = run.stop;
    // Each update carries the whole record (every page's size): at most ten a second, so a long
    // document's progress does not crowd out drawing its first pages.
    auto last_publish = std::chrono::steady_clock::time_point{};
    options.progress = [&](int page, int total) {
        // The lock covers last_publish as well, should updates arrive from several extraction
        // threads.
        std::lock_guard lock(mutex_);
        if (!current()) return;
        cur_->progress = std::make_pair(page, total);
        auto now = std::chrono::steady_clock::now();
        // After a publish at 0 ms, an update at 40 ms only changes the stored progress, while one
        // at 120 ms is sent. The last page, where page equals total, is sent whatever the
        // interval.
        if (page != total && now - last_publish < std::chrono::milliseconds(100)) return;
        last_publish = now;
        publish_locked();
    };
    // Runs without the lock, so the state stays readable during a long extraction. The progress
    // callback refers to locals of this method and is valid only for this call.
    pages = text::extractPageTexts(run.pool, options);
    auto chunks = text::extractTextChunks(pages);
    std::size_t total = 0;
    for (auto& p : pages) total += core::utf16_length(p.content);
    {
        std::lock_guard lock(mutex_);
        // Checked again because the document may have been replaced during the extraction; its
        // text must not land in another document's state.
        if (!current()) return Step::Abandon;
        cur_->progress.reset();
        cur_->chunks = chunks;
        cur_->isImageOnly = is_image_only(total, pages.size());
        // The summary and classification described the text before OCR.
        if (run.reextract) cur_->classification = nullptr;
        publish_locked();
    }
    // Written after publishing and outside the lock, so encryption and the database do not delay
    // the text. The write replaces the whole record, which after OCR also removes the outdated
    // summary and classification from the cache.
    cache.cacheDocumentText(run.fileHash, pages, chunks);
    if (run.reextract) refresh_search_index(run.fileHash, pages);
    s_.events.publish("kelvra:metric",
                      {{"name", "text_processing_full"}, {"value", elapsed_ms(run.started)}, {"unit", "ms"}});
    return Step::Continue;
}

// Handles its own exceptions: passed on, they would make run_pipeline report the re-extraction as
// failed although the new text is already shown and cached.
void DocumentSession::refresh_search_index(const std::string& fileHash, const std::vector<text::PageText>& pages) {
    try {
        text::DatabaseIndexStore index(s_.storage.databases());
        text::refresh_document_index(index, fileHash, pages);
    } catch (const std::exception& e) {
        core::log_tagged("search", std::string("Failed to refresh the search index: ") + e.what());
    }
}

void DocumentSession::run_analyses(const PipelineRun& run, const std::vector<text::PageText>& pages) {
    Analyses analyses;
    {
        std::lock_guard lock(mutex_);
        if (generation_ != run.generation) return;
        // Copied under the lock and called without it, so set_analyses can install another
        // function while this one runs and the results can take the lock themselves.
        analyses = analyses_;
    }
    if (!analyses) return;
    const auto generation = run.generation;
    // Builds a callback that stores one result in the given member of Current and publishes it. It
    // holds the generation by value and no reference to run, so it may be called after this method
    // returns, though not after the session is gone. If OCR starts a new pipeline during the
    // analyses, their late results are discarded.
    auto setter = [this, generation](json Current::*field) {
        return [this, generation, field](json value) {
            std::lock_guard lock(mutex_);
            if (generation_ != generation) return;
            (*cur_).*field = std::move(value);
            publish_locked();
        };
    };
    // Results delivered before an exception stay in the state.
    try {
        analyses(run.fileHash, run.pool, pages,
                 Results{setter(&Current::analysis), setter(&Current::classification), setter(&Current::figureCatalog), run.stop});
    } catch (const std::exception& e) {
        core::log_tagged("usePdfDocument", std::string("Document analysis failed: ") + e.what());
    }
}

// Waits for the runs listed at the time of the call; one started after the swap is not waited for.
// The lock is released before joining because the runs need it to finish.
void DocumentSession::wait_idle() {
    std::vector<Pipeline> threads;
    {
        std::lock_guard lock(mutex_);
        threads.swap(pipelines_);
    }
    // join(), not destruction: a jthread's destructor would ask the run to stop.
    for (auto& p : threads) p.thread.join();
}

}  // namespace kelvra::viewing
