#pragma once
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/blobs.h"
#include "core/event_bus.h"
#include "core/executor.h"
#include "host_bridge/app_state.h"
#include "host_bridge/command_registry.h"
#include "host_bridge/permissions.h"

namespace kelvra::ai {
class AiServices;
}
namespace kelvra::annotations {
class AnnotationStore;
}
namespace kelvra::signing {
class SigningSession;
}
namespace kelvra::storage {
class DataWiper;
class RateLimiter;
class KvStore;
class Storage;
struct WipeResult;
}  // namespace kelvra::storage
namespace kelvra::viewing {
class DocumentRegistry;
class DocumentSession;
class ReadScope;
}  // namespace kelvra::viewing

namespace kelvra::host_bridge {

class OcrRuns;

// What a caller may put in place of the engine's defaults.
struct EngineOptions {
    // Counts the documents the workspace opens (5 a minute); the process-wide one when null. A
    // caller that opens many documents on purpose (a fuzz run) passes its own.
    storage::RateLimiter* upload_limiter = nullptr;
    // Counts the document panel's questions and summaries (10 a minute); the process-wide one
    // when null.
    storage::RateLimiter* ai_limiter = nullptr;
    // The AI service base instead of the configured one (tests: the fake service).
    std::optional<std::string> ai_service_url;
};

// Everything a front door (desktop host, browser mode) talks to: the worker pool, the event bus,
// blobs, open documents, the command registry with every engine command, and the open gate.
class Engine {
public:
    explicit Engine(const std::filesystem::path& data_dir, EngineOptions options = {});
    ~Engine();

    core::Executor& executor() { return executor_; }
    core::EventBus& events() { return events_; }
    core::BlobStore& blobs() { return blobs_; }
    CommandRegistry& commands() { return commands_; }
    const Permissions& permissions() const { return permissions_; }
    viewing::DocumentRegistry& documents() { return *documents_; }
    storage::KvStore& kv() { return *kv_; }
    storage::Storage& storage() { return *storage_; }
    viewing::DocumentSession& session() { return *session_; }
    ai::AiServices& ai() { return *ai_; }  // AI service client, request queue, models, egress journal
    annotations::AnnotationStore& annotations() { return *annotations_; }
    // The AI rate limit the panel's questions and summaries share.
    storage::RateLimiter& ai_limiter() { return *ai_limiter_; }
    OcrRuns& ocr_runs() { return *ocr_runs_; }
    // The signing tool's identity, in memory only (the data wipe drops it).
    signing::SigningSession& signing() { return *signing_; }
    AppState& app_state() { return app_state_; }
    const viewing::ReadScope& read_scope() const { return *read_scope_; }
    const std::filesystem::path& data_dir() const { return data_dir_; }

    // The open gate (host_bridge/app_state.h). Each path it hands the view as "open-pdf" is one
    // the user handed over, so the read scope grants that file.
    //
    // The start-up hook: the command line's file argument, resolved against the working directory.
    void deliver_command_line(int argc, char** argv);
    // A path from an open request or `serve --open`.
    void deliver_pdf_path(const std::string& path);
    // The view's hand-shake (the "frontend_ready" command).
    void frontend_ready();
    // Files dropped on the window: each is granted, and the view hears "drag-drop" {paths}.
    void deliver_dropped_files(const std::vector<std::string>& paths);

    // The data wipe ("storage.wipe", a command that runs alone). First it stops what could write
    // to the data folder meanwhile: AI streams and queued requests, the text pipeline (the
    // document is closed and its pipeline joined), the commands already running (waited for
    // through `wait_for_others`), open documents, blobs and the AI service's cookies. Then it
    // erases everything (DataWiper) and verifies that nothing is left or came back. A step that
    // overruns its limit finishes before the engine is destroyed.
    storage::WipeResult wipe_all_data(const CommandRegistry::WaitForOthers& wait_for_others);

    // Opens an external link in the system's handler; set by the desktop host. Browser mode
    // leaves it empty (the page opens links itself).
    std::function<void(const std::string& url)> open_external;

    // Clears the web view's website data (cookies, caches, service workers, its storage); set by
    // the desktop host, empty in browser mode and the command line. The data wipe calls it.
    std::function<void()> clear_web_data;

    // The embedded assets (the sample document is one of them); set by the executable.
    std::function<std::optional<std::string_view>(std::string_view path)> assets;

private:
    void register_commands();
    EmitOpenPdf open_pdf_emitter();

    std::filesystem::path data_dir_;
    storage::RateLimiter* ai_limiter_;
    core::EventBus events_;
    core::BlobStore blobs_;
    CommandRegistry commands_;
    Permissions permissions_;
    AppState app_state_;
    std::unique_ptr<viewing::DocumentRegistry> documents_;
    std::unique_ptr<viewing::ReadScope> read_scope_;
    std::unique_ptr<storage::KvStore> kv_;
    std::unique_ptr<storage::Storage> storage_;
    // Before the session: the session's text pipeline runs the document analyses, which read the
    // AI client's classification cache, until the session's destructor has joined it.
    std::unique_ptr<ai::AiServices> ai_;
    std::unique_ptr<viewing::DocumentSession> session_;
    std::unique_ptr<annotations::AnnotationStore> annotations_;
    std::unique_ptr<OcrRuns> ocr_runs_;  // after the session and the AI client, which runs use
    std::unique_ptr<signing::SigningSession> signing_;
    std::unique_ptr<storage::DataWiper> wiper_;  // made at the first wipe; goes before the storage
    core::Executor executor_;  // last: its threads stop before anything they use is destroyed
};

}  // namespace kelvra::host_bridge
