/*
 * Runs each OCR request on its own thread and reports progress and outcome as events carrying the
 * run's id. The mutex guards the map of runs; the worker doesn't take it, so joining a finished
 * run under the lock can't deadlock. Finished runs stay in the map until the next start or a full
 * stop.
 */
#include "host_bridge/ocr_runs.h"

#include <nlohmann/json.hpp>

#include "core/event_bus.h"
#include "core/random.h"
#include "ocr/ocr_run.h"
#include "storage/ocr_cache_store.h"

namespace kelvra::host_bridge {

using nlohmann::json;

namespace {
// Page numbers come out ascending, the map's key order.
json page_list(const std::map<int, std::string>& pages) {
    json out = json::array();
    for (const auto& [page, text] : pages) out.push_back(page);
    return out;
}
}  // namespace

OcrRuns::~OcrRuns() { stop_all(); }

std::string OcrRuns::start(Request request) {
    std::lock_guard lock(mutex_);
    reap_locked();
    auto run = std::make_shared<Run>();
    run->id = core::random_hex(8);
    runs_[run->id] = run;
    // The map owns the run; its thread is joined by whoever drops it from there.
    run->thread = std::jthread([this, r = run.get(), request = std::move(request)] { this->run(*r, request); });
    return run->id;
}

void OcrRuns::run(Run& r, const Request& request) {
    storage::OcrCacheStore cache(databases_);
    ocr::OcrRunOptions options;
    options.fileHash = request.fileHash;
    options.pages = request.pages;
    options.local_only = request.local_only;
    options.cancel = r.cancel;
    options.stop = r.stop;
    options.on_progress = [&](const ocr::OcrProgress& p) {
        events_.publish(kProgressEvent, json{{"runId", r.id}, {"total", p.total}, {"done", p.done}, {"currentBatch", p.currentBatch}});
    };
    json finished = {{"runId", r.id}, {"failedPages", json::array()}, {"message", nullptr}, {"cancelled", false},
                     {"mode", request.local_only ? "device" : "service"}};
    try {
        auto result = ocr::run_ocr_on_pages({request.render, cache, request.client}, options);
        // Announced only when this run stored something, and ahead of the finished event.
        if (result.stored > 0) events_.publish(kCompletedEvent, json{{"fileHash", request.fileHash}});
        if (result.on_device) finished["mode"] = "device";
        finished["ocrPages"] = page_list(result.pages);
        finished["failedPages"] = result.failedPages;
        if (result.message) finished["message"] = *result.message;
        finished["cancelled"] = result.cancelled;
    } catch (const std::exception& e) {
        // After an exception there is no result, so the pages listed are those the cache holds for
        // this file.
        finished["ocrPages"] = page_list(cache.getCachedOcr(request.fileHash));
        finished["message"] = e.what();
    }
    events_.publish(kFinishedEvent, finished);
    // Set last, since from here the next start may drop the run and join this thread.
    r.finished = true;
}

bool OcrRuns::cancel(const std::string& run_id) {
    std::lock_guard lock(mutex_);
    auto it = runs_.find(run_id);
    if (it == runs_.end() || it->second->finished) return false;
    it->second->cancel.cancel();
    return true;
}

void OcrRuns::stop_all() {
    std::map<std::string, std::shared_ptr<Run>> runs;
    {
        // Taking the runs out under the lock lets the joins below happen without it, so other
        // calls aren't blocked meanwhile.
        std::lock_guard lock(mutex_);
        runs.swap(runs_);
    }
    for (auto& [id, r] : runs) {
        // Every run is signalled before the first join, so they wind down together rather than one
        // after another.
        r->cancel.cancel();
        r->stop.cancel();
    }
    runs.clear();  // joins
}

void OcrRuns::reap_locked() {
    std::erase_if(runs_, [](const auto& entry) { return entry.second->finished.load(); });
}

}  // namespace kelvra::host_bridge
