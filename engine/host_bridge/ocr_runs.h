#pragma once
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ai/panel_vision.h"
#include "core/cancellation.h"

namespace kelvra::core {
class EventBus;
}
namespace kelvra::ai {
class AiClient;
}
namespace kelvra::storage {
class Databases;
}

namespace kelvra::host_bridge {

// OCR runs started by the view, each on a thread of its own, reported on the bus with its `runId`:
//   "kelvra:ocr-progress" {runId, total, done, currentBatch}
//   "kelvra:ocr-finished" {runId, ocrPages, failedPages, message, cancelled, mode}
// `ocrPages` are the document's OCR'd pages after the run, `failedPages` those of this run that
// failed, `message` the summary (or the reason the run could not start) or null, `mode` where the
// text was recognised: "service" or "device" (asked for, or the AI service was unreachable). A run
// that stored records first publishes "kelvra:ocr-completed" {fileHash}, on which the session
// extracts that document's text again.
class OcrRuns {
public:
    static constexpr const char* kProgressEvent = "kelvra:ocr-progress";
    static constexpr const char* kFinishedEvent = "kelvra:ocr-finished";
    static constexpr const char* kCompletedEvent = "kelvra:ocr-completed";

    struct Request {
        std::string fileHash;
        std::vector<int> pages;
        bool local_only = false;
        ai::PageRenderer render;
        ai::AiClient* client = nullptr;  // null: device-only
    };

    OcrRuns(core::EventBus& events, storage::Databases& databases) : events_(events), databases_(databases) {}
    ~OcrRuns();  // stops every run (service calls in flight dropped) and waits for it
    OcrRuns(const OcrRuns&) = delete;
    OcrRuns& operator=(const OcrRuns&) = delete;

    std::string start(Request request);
    // Stops the run after its batches in flight; false for an unknown or finished run.
    bool cancel(const std::string& run_id);
    // Stops every run and waits for it (the data wipe, shutdown).
    void stop_all();

private:
    struct Run {
        std::string id;
        core::CancellationToken cancel, stop;
        std::atomic<bool> finished{false};
        std::jthread thread;
    };
    void run(Run& run, const Request& request);
    void reap_locked();

    core::EventBus& events_;
    storage::Databases& databases_;
    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<Run>> runs_;
};

}  // namespace kelvra::host_bridge
