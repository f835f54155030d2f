#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "core/blobs.h"
#include "text/page_text.h"

namespace kelvra::core {
class EventBus;
}
namespace kelvra::storage {
class RateLimiter;
class Storage;
}  // namespace kelvra::storage
namespace kelvra::pdf {
class DocumentPool;
}
namespace kelvra::text {
class TextCache;
}

namespace kelvra::viewing {

class DocumentRegistry;
class ReadScope;

// The workspace's current document: the file, its identity, the text pipeline with its
// generation counter and what it produced. Every change goes to the view as the event
// "kelvra:document-state" carrying the whole record (state()).
class DocumentSession {
public:
    struct Services {
        core::EventBus& events;
        storage::Storage& storage;
        DocumentRegistry& documents;
        const ReadScope& scope;
        // The upload limiter; the process-wide one when null.
        storage::RateLimiter* upload_limiter = nullptr;
    };

    // What the background analyses (document profile, classification) may set while the run
    // that started them is still current.
    struct Results {
        std::function<void(nlohmann::json)> set_analysis;
        std::function<void(nlohmann::json)> set_classification;
        std::function<void(nlohmann::json)> setFigureCatalog;
        std::stop_token stop;
    };
    // Started, without waiting, after a fresh extraction (the AI area sets it).
    using Analyses = std::function<void(const std::string& fileHash, std::shared_ptr<pdf::DocumentPool> pool,
                                        const std::vector<text::PageText>& pages, Results results)>;

    explicit DocumentSession(Services services);
    ~DocumentSession();
    DocumentSession(const DocumentSession&) = delete;
    DocumentSession& operator=(const DocumentSession&) = delete;

    nlohmann::json state() const;

    // The full load path: limiter, checks, storage warning, identity, restore copy, text pipeline.
    nlohmann::json loadPdf(core::Bytes bytes, const std::string& name, const std::string& type);
    // Reads a file inside the read scope and loads it.
    nlohmann::json loadPath(const std::string& path);
    // The built-in sample: no checks, no throttle, no restore copy.
    nlohmann::json loadSample(core::Bytes bytes);
    nlohmann::json restore();
    // An edited version of the current document: a new identity, no checks, no restore copy.
    nlohmann::json replace(core::Bytes bytes, const std::string& name);
    nlohmann::json dismissRestore();
    nlohmann::json clear();
    nlohmann::json markReady();
    // Offers the last stored document for restore when it was opened within a day.
    void check_restore_offer();

    // The current document's page texts and chunks (empty until the pipeline has them).
    std::vector<text::TextChunk> textChunks() const;
    std::string fileHash() const;
    // The current document's pages when it is `fileHash` (null otherwise), for readers such as
    // the AI panel's page images.
    std::shared_ptr<pdf::DocumentPool> pool(const std::string& fileHash) const;
    // The document profile asked for on request; ignored once `fileHash` is no longer current.
    void set_profile(const std::string& fileHash, nlohmann::json analysis, nlohmann::json classification);

    void set_analyses(Analyses analyses);
    // Blocks until no text pipeline runs (tests, shutdown).
    void wait_idle();

private:
    struct Current;

    nlohmann::json record_locked() const;
    void publish_locked();
    // Sets the current file (opening it for the viewer) and starts the text pipeline.
    void begin(core::Bytes bytes, const std::string& name, std::string fileHash, bool store);
    // `store_as`: write the restore copy under this name first.
    void start_pipeline_locked(bool reextract, std::optional<std::string> store_as);
    void run_pipeline(std::uint64_t generation, std::string fileHash, std::shared_ptr<pdf::DocumentPool> pool,
                      bool reextract, std::optional<std::string> store_as, std::stop_token stop);
    // The pipeline's steps. A step that finds its document replaced or stopped returns
    // Step::Abandon and the run ends there, leaving the state to the newer run.
    struct PipelineRun;
    enum class Step { Continue, Abandon };
    void store_restore_copy(const PipelineRun& run, const std::string& name);
    // The cached text when there is some (and no re-extraction is asked); nullopt on a miss.
    std::optional<Step> use_cached_text(const PipelineRun& run, text::TextCache& cache);
    // Extracts, chunks and caches the text; `pages` receives it.
    Step extract_text(const PipelineRun& run, text::TextCache& cache, std::vector<text::PageText>& pages);
    void refresh_search_index(const std::string& fileHash, const std::vector<text::PageText>& pages);
    void run_analyses(const PipelineRun& run, const std::vector<text::PageText>& pages);
    void report_error(const std::string& message);
    void reap_threads_locked();

    Services s_;
    mutable std::mutex mutex_;
    std::unique_ptr<Current> cur_;
    std::uint64_t generation_ = 0;
    Analyses analyses_;
    struct Pipeline {
        std::shared_ptr<std::atomic<bool>> done;
        std::jthread thread;
    };
    std::vector<Pipeline> pipelines_;
    std::uint64_t ocr_subscription_ = 0;
};

}  // namespace kelvra::viewing
