#include "host_bridge/engine.h"

#include <nlohmann/json.hpp>

#include "ai/ai_services.h"
#include "annotations/annotation_store.h"
#include "core/log.h"
#include "host_bridge/command_sets.h"
#include "host_bridge/document_analyses.h"
#include "host_bridge/ocr_runs.h"
#include "core/settings.h"
#include "ai/chat_streams.h"
#include "ai/http_client.h"
#include "ai/request_queue.h"
#include "signing/signing_session.h"
#include "storage/data_wiper.h"
#include "storage/envelope.h"
#include "storage/input_policy.h"
#include "storage/kv_store.h"
#include "storage/storage.h"
#include "viewing/document_registry.h"
#include "viewing/document_session.h"
#include "viewing/read_scope.h"

namespace kelvra::host_bridge {

using nlohmann::json;

namespace {
// How long the wipe waits for commands that were running when it began. Their work has been
// cancelled by then, so they end within moments; one that does not is reported.
constexpr std::chrono::seconds kWipeQuiesceLimit{10};
}  // namespace

namespace {
ai::AiConfig ai_config(const std::filesystem::path& data_dir, const EngineOptions& options) {
    auto config = ai::AiConfig::from_settings(data_dir);
    if (options.ai_service_url) config.service_url = *options.ai_service_url;
    return config;
}
}  // namespace

Engine::Engine(const std::filesystem::path& data_dir, EngineOptions options)
    : data_dir_(data_dir),
      ai_limiter_(options.ai_limiter ? options.ai_limiter : &storage::ai_request_limiter()),
      permissions_(Permissions::main_window()),
      documents_(std::make_unique<viewing::DocumentRegistry>()),
      read_scope_(std::make_unique<viewing::ReadScope>(viewing::ReadScope::user_default())),
      kv_(std::make_unique<storage::KvStore>(data_dir / "local-storage.sqlite")),
      storage_(std::make_unique<storage::Storage>(data_dir, *kv_, &events_)),
      ai_(std::make_unique<ai::AiServices>(ai_config(data_dir, options), *kv_, events_)),
      session_(std::make_unique<viewing::DocumentSession>(
          viewing::DocumentSession::Services{events_, *storage_, *documents_, *read_scope_, options.upload_limiter})),
      annotations_(std::make_unique<annotations::AnnotationStore>(storage_->databases())),
      ocr_runs_(std::make_unique<OcrRuns>(events_, storage_->databases())),
      signing_(std::make_unique<signing::SigningSession>()) {
    register_commands();
}

Engine::~Engine() {
    // Cancel AI requests and streams first, so no command still waiting on one holds up the
    // worker pool's shutdown.
    ai_->shutdown();
    ocr_runs_->stop_all();
}

// Granted when emitted, not when delivered: a path superseded in the gate's buffer never reaches
// the view and is not granted.
EmitOpenPdf Engine::open_pdf_emitter() {
    return [this](const std::string& path) {
        events_.publish("open-pdf", read_scope_->grant_file(path));
    };
}

void Engine::deliver_command_line(int argc, char** argv) { startup_hook(app_state_, argc, argv, open_pdf_emitter()); }

void Engine::deliver_pdf_path(const std::string& path) { host_bridge::deliver_pdf_path(app_state_, path, open_pdf_emitter()); }

void Engine::frontend_ready() { host_bridge::frontend_ready(app_state_, open_pdf_emitter()); }

void Engine::deliver_dropped_files(const std::vector<std::string>& paths) {
    json shown = json::array();
    for (const auto& path : paths) shown.push_back(read_scope_->grant_file(path));
    events_.publish("drag-drop", json{{"paths", shown}});
}

storage::WipeResult Engine::wipe_all_data(const CommandRegistry::WaitForOthers& wait_for_others) {
    auto stop_work = [this] {
        ai_->streams().cancel_all();
        ai_->queue().abort_all();
        ocr_runs_->stop_all();
        session_->clear();  // stops the text pipeline and closes the document
    };
    stop_work();
    const bool settled = wait_for_others(kWipeQuiesceLimit);
    stop_work();  // a load that was still running may have opened another document
    session_->wait_idle();
    documents_->close_all();
    blobs_.clear();
    signing_->clear();
    ai_->http().clear_cookies();
    storage::forget_envelope_keys();

    if (!wiper_) wiper_ = std::make_unique<storage::DataWiper>(*storage_, clear_web_data);
    auto result = wiper_->wipeAllUserData();
    if (!settled) {
        result.success = false;
        result.errors.push_back("Some work in progress did not stop in time");
    }
    return result;
}

void Engine::register_commands() {
    register_core_commands(*this);
    register_document_commands(*this);
    register_storage_commands(*this);
    register_text_commands(*this);
    register_ai_commands(*this);
    register_annotation_commands(*this);
    register_editing_drawing_commands(*this);
    register_editing_shrink_commands(*this);
    register_signing_commands(*this);
    register_editing_image_commands(*this);
    register_editing_commands(*this);
    register_editing_notes_forms_commands(*this);
    register_editing_text_commands(*this);
    register_pii_commands(*this);
    register_sanitized_commands(*this);
    register_ocr_commands(*this);
    register_ocr_run_commands(*this);
    register_panel_commands(*this);
    register_panel_document_commands(*this);
    register_panel_vision_commands(*this);
    connect_document_analyses(*this);
}

}  // namespace kelvra::host_bridge
