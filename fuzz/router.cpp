// The request surface both front doors share, with fuzzed method, path, command name, query,
// headers and body. Optionally the input's tail is first uploaded as a blob and opened as a
// document; "$BLOB" and "$DOC" in the path, query and body then stand for their ids.
//
// Input: flags, method, path kind, command index, path, query, up to four headers (texts with a
// length byte), the body (two length bytes), then the blob.
//
// Properties: every request is answered exactly once; a JSON answer is JSON; the status is one
// the surface defines. The engine's outside addresses point at a closed loopback port and its
// data directory and home are a temporary folder, so nothing leaves the machine or touches the
// user's files.
#include <openssl/crypto.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "host_bridge/engine.h"
#include "host_bridge/router.h"
#include "storage/input_policy.h"
#include "viewing/document_session.h"

using namespace kelvra;
using namespace kelvra::host_bridge;
namespace fs = std::filesystem;

namespace {

// Far above any command's run time; libFuzzer's own -timeout usually reports a hang first.
constexpr auto kAnswerWait = std::chrono::seconds(120);

fs::path g_dir;
Engine* g_engine = nullptr;
Router* g_router = nullptr;
// Every input may open a document: the workspace's 5-a-minute limit would turn all but the first
// few into the same refusal.
std::unique_ptr<storage::RateLimiter> g_uploads;
std::vector<std::string> g_commands;

std::optional<std::string_view> assets(std::string_view path) {
    if (path == "index.html") return std::string_view("<html><head></head><body></body></html>");
    return std::nullopt;
}

// At exit: the engine first (it waits for its threads), then its folder.
void tear_down() {
    delete g_router;
    delete g_engine;
    std::error_code ec;
    fs::remove_all(g_dir, ec);
}

void set_up() {
    char tmpl[] = "/tmp/kelvra-fuzz-router-XXXXXX";
    if (!mkdtemp(tmpl)) fuzz::fail("no temporary folder");
    g_dir = tmpl;
    // OpenSSL cleans up in an exit handler of its own; started first, its handler runs after
    // ours, so the engine's threads are gone before it does.
    OPENSSL_init_crypto(0, nullptr);
    std::atexit(tear_down);
    fs::create_directories(g_dir / "home");
    fs::create_directories(g_dir / "data");
    setenv("HOME", (g_dir / "home").c_str(), 1);
    setenv("XDG_DATA_HOME", (g_dir / "home").c_str(), 1);
    unsetenv("DBUS_SESSION_BUS_ADDRESS");  // secrets go to the data directory's file
    unsetenv("XDG_RUNTIME_DIR");
    for (const char* var : {"KELVRA_AI_SERVICE_URL", "KELVRA_ACCOUNT_URL", "KELVRA_PROVIDER_URL", "KELVRA_UPDATE_URL"})
        setenv(var, "http://127.0.0.1:9", 1);  // discard port: refused at once
    // One engine for the whole process, as a front door has.
    g_uploads = storage::createRateLimiter(std::numeric_limits<std::size_t>::max(), 60000);
    g_engine = new Engine(g_dir / "data", {.upload_limiter = g_uploads.get()});
    g_engine->assets = assets;
    g_router = new Router(*g_engine, assets);
    g_commands = g_engine->commands().names();
}

// One request and its answer, checked.
HttpResponse send(HttpRequest request) {
    struct Answer {
        std::mutex mutex;
        std::condition_variable cv;
        int calls = 0;
        HttpResponse response;
    };
    auto answer = std::make_shared<Answer>();
    const std::string what = request.method + " " + request.path;
    g_router->handle(std::move(request), [answer, what](HttpResponse r) {
        std::lock_guard lock(answer->mutex);
        if (++answer->calls > 1) fuzz::fail(what + " was answered twice");
        answer->response = std::move(r);
        answer->cv.notify_all();
    });
    std::unique_lock lock(answer->mutex);
    if (!answer->cv.wait_for(lock, kAnswerWait, [&] { return answer->calls > 0; }))
        fuzz::fail(what + " was never answered");
    HttpResponse r = answer->response;
    if (fuzz::verbose()) std::printf("  %s -> %d %.120s\n", what.c_str(), r.status, r.body.c_str());
    static const std::set<int> kStatuses = {200, 400, 403, 404, 405, 422, 500};
    fuzz::check(kStatuses.count(r.status) == 1, what + " answered with status " + std::to_string(r.status));
    if (r.content_type == "application/json")
        fuzz::check(!nlohmann::json::parse(r.body, nullptr, false).is_discarded(), what + " answered with broken JSON");
    return r;
}

HttpRequest post(const std::string& path, std::string body) {
    HttpRequest r;
    r.method = "POST";
    r.path = path;
    r.body = std::move(body);
    return r;
}

void replace_all(std::string& s, const std::string& from, const std::string& to) {
    if (to.empty()) return;
    for (auto at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    set_up();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::FuzzInput in(data, size);
    const std::uint8_t flags = in.byte();
    static const char* const kMethods[] = {"GET", "POST", "HEAD", "PUT", "DELETE", "OPTIONS", ""};
    const std::uint8_t method = in.byte();
    const std::uint8_t kind = in.byte();
    const std::uint8_t command = in.byte();
    std::string path_text = in.text();
    HttpRequest request;
    request.method = method < 7 ? kMethods[method] : in.text(16);
    switch (kind % 6) {
    case 0: request.path = "/ipc/" + g_commands[command % g_commands.size()]; break;
    case 1: request.path = "/ipc/" + path_text; break;
    case 2: request.path = "/blob"; break;
    case 3: request.path = "/blob/" + path_text; break;
    case 4: request.path = "/render/" + path_text; break;
    default: request.path = path_text; break;
    }
    request.query = in.text();
    for (int n = in.byte() % 5; n > 0; --n) {
        std::string name = in.text(32);  // names arrive lower-cased from both front doors
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        request.headers[name] = in.text();
    }
    const std::size_t body_size = (std::size_t{in.byte()} << 8) | in.byte();
    const std::string_view tail = in.rest();
    request.body = std::string(tail.substr(0, body_size));
    const std::string blob(tail.substr(std::min(body_size, tail.size())));

    std::string blob_id, doc_id;
    if (flags & 1) {
        auto r = send(post("/blob", blob));
        fuzz::check(r.status == 200, "an upload was refused");
        blob_id = nlohmann::json::parse(r.body).at("id").get<std::string>();
        if (flags & 2) {
            auto opened = send(post("/ipc/session.loadBlob", nlohmann::json{{"blobId", blob_id}, {"name", "in.pdf"}}.dump()));
            if (opened.status == 200) {
                auto state = nlohmann::json::parse(opened.body);
                if (state["docId"].is_string()) doc_id = state["docId"].get<std::string>();
            }
        }
    }
    for (std::string* s : {&request.path, &request.query, &request.body}) {
        replace_all(*s, "$BLOB", blob_id);
        replace_all(*s, "$DOC", doc_id);
    }
    send(std::move(request));
    // The text pipeline a load started runs on after the answer; waiting keeps each input's
    // effects within its run (reproducible, and nothing left running at exit).
    g_engine->session().wait_idle();
    // The workspace's document stays open until the next one or a clear; the process must not grow
    // with every input.
    if (!doc_id.empty()) send(post("/ipc/session.clear", "{}"));
    return 0;
}
