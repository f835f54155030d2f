#pragma once
#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace kelvra::host_bridge {

// The one PDF path that arrived before the view was ready, and whether it is ready.
// `ready` is only ever written, and read by the gate, under `mutex`, so a path can never be left
// behind in the buffer whichever threads deliver and drain.
struct AppState {
    std::mutex mutex;
    std::optional<std::string> pending_path;
    std::atomic<bool> ready{false};
};

// Sends the "open-pdf" event with the path as payload. Called under the state's lock: it must only
// queue the event, never call back into the gate.
using EmitOpenPdf = std::function<void(const std::string& path)>;

// True when the path, lower-cased, is at least 4 bytes long and ends with ".pdf".
bool has_pdf_suffix(std::string_view path);

// The single gate for every opened file (start-up argument, open request, second launch).
void deliver_pdf_path(AppState& state, const std::string& path, const EmitOpenPdf& emit);

// The view's hand-shake: marks it ready and emits a buffered path, if any.
void frontend_ready(AppState& state, const EmitOpenPdf& emit);

// Converts an open-request URI to a local path: it must have a path, no host or "localhost",
// and percent-decode to valid UTF-8. The scheme is not examined.
std::optional<std::string> file_uri_to_path(std::string_view uri);

// A command-line argument as an absolute path: a relative one is joined to `cwd` (not
// normalised: ".." is left for realpath, which sees symbolic links as the shell did).
std::string command_line_path(const std::string& arg, const std::filesystem::path& cwd);

// The start-up hook: logs the arguments and delivers the first one after the executable, if any,
// resolved against the working directory.
void startup_hook(AppState& state, int argc, char** argv, const EmitOpenPdf& emit);

// The argument list in debug form: ["kelvra", "/tmp/a.pdf"].
std::string debug_list(int argc, char** argv);

}  // namespace kelvra::host_bridge
