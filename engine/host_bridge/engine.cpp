#include "host_bridge/engine.h"

#include <cctype>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "core/log.h"
#include "core/settings.h"
#include "core/user_error.h"
#include "storage/kv_store.h"
#include "viewing/document_registry.h"
#include "viewing/read_scope.h"

namespace kelvra::host_bridge {

using nlohmann::json;

Engine::Engine(const std::filesystem::path& data_dir)
    : data_dir_(data_dir),
      permissions_(Permissions::main_window()),
      documents_(std::make_unique<viewing::DocumentRegistry>()),
      read_scope_(std::make_unique<viewing::ReadScope>(viewing::ReadScope::user_default())),
      kv_(std::make_unique<storage::KvStore>(data_dir / "local-storage.sqlite")) {
    register_commands();
}

Engine::~Engine() = default;

void Engine::deliver_pdf_path(const std::string& path) {
    host_bridge::deliver_pdf_path(app_state_, path,
                                  [this](const std::string& p) { events_.publish("open-pdf", p); });
}

namespace {

std::string text_arg(const json& args, const char* key) {
    auto it = args.find(key);
    if (it == args.end() || !it->is_string()) throw UserError(std::string("Missing argument: ") + key);
    return it->get<std::string>();
}

std::string base_name(const std::string& path) {
    auto slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty()) {
        auto back = path.find_last_of('\\');
        if (back != std::string::npos) name = path.substr(back + 1);
    }
    return name.empty() ? "document.pdf" : name;
}

core::Bytes read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw UserError("The file cannot be read");
    return core::Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool allowed_external_url(const std::string& url) {
    auto colon = url.find(':');
    if (colon == std::string::npos) return false;
    std::string scheme = url.substr(0, colon);
    for (auto& ch : scheme) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (scheme == "mailto" || scheme == "tel") return true;
    return (scheme == "http" || scheme == "https") && url.compare(colon, 3, "://") == 0;
}

}  // namespace

void Engine::register_commands() {
    auto& c = commands_;

    c.add("frontend_ready", [this](const json&) {
        host_bridge::frontend_ready(app_state_,
                                    [this](const std::string& p) { events_.publish("open-pdf", p); });
        return json(nullptr);
    });

    c.add("app.info", [](const json&) {
        const auto& s = core::settings();
        return json{{"name", s.product_name},
                    {"version", s.version},
                    {"identifier", s.identifier},
                    {"description", s.description},
                    {"supportEmail", s.support_email},
                    {"aiServiceUrl", s.ai_service_url}};
    });

    c.add("kv.getAll", [this](const json&) {
        json out = json::object();
        for (auto& [k, v] : kv_->all()) out[k] = v;
        return out;
    });
    c.add("kv.set", [this](const json& a) {
        auto key = text_arg(a, "key");
        kv_->set(key, text_arg(a, "value"));
        return json(nullptr);
    });
    c.add("kv.remove", [this](const json& a) {
        kv_->remove(text_arg(a, "key"));
        return json(nullptr);
    });

    c.add("document.openPath", [this](const json& a) {
        auto path = text_arg(a, "path");
        auto real = read_scope_->resolve(path);
        auto id = documents_->open(read_file(real), base_name(path));
        return documents_->describe(id);
    });
    c.add("document.openBlob", [this](const json& a) {
        auto blob = blobs_.get(text_arg(a, "blobId"));
        if (!blob) throw UserError("The uploaded file is no longer available");
        std::string name = a.value("name", blob->name);
        auto id = documents_->open(core::Bytes(*blob->bytes), name.empty() ? "document.pdf" : name);
        blobs_.remove(text_arg(a, "blobId"));
        return documents_->describe(id);
    });
    c.add("document.openSample", [this](const json&) {
        std::optional<std::string_view> data = assets ? assets("sample-document.pdf") : std::nullopt;
        if (!data) throw UserError("Failed to load sample PDF");
        auto id = documents_->open(core::Bytes(data->begin(), data->end()), "sample-document.pdf");
        return documents_->describe(id);
    });
    c.add("document.info", [this](const json& a) { return documents_->describe(text_arg(a, "docId")); });
    c.add("document.close", [this](const json& a) {
        documents_->close(text_arg(a, "docId"));
        return json(nullptr);
    });

    c.add("opener.openUrl", [this](const json& a) {
        auto url = text_arg(a, "url");
        if (!allowed_external_url(url)) throw UserError("This link cannot be opened");
        if (!open_external) throw UserError("Opening links is not available here");
        open_external(url);
        return json(nullptr);
    });
}

}  // namespace kelvra::host_bridge
