#include "host_bridge/app_state.h"

#include <cstddef>
#include <system_error>

#include "core/log.h"
#include "core/utf8.h"

namespace kelvra::host_bridge {

using core::log_line;

bool has_pdf_suffix(std::string_view path) {
    // Unicode lower-casing maps no character but ASCII letters onto ".pdf", so lower-casing the
    // last four bytes decides the same as lower-casing the whole path.
    if (path.size() < 4) return false;
    auto tail = path.substr(path.size() - 4);
    static constexpr char want[] = ".pdf";
    for (std::size_t i = 0; i < 4; ++i) {
        char c = tail[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != want[i]) return false;
    }
    return true;
}

// Emission happens under the state's lock: deliveries (main thread) and the hand-shake (a worker)
// then reach the view in the order they passed the gate, so an older file can never be shown
// after a newer one. Emitters only queue the event and never call back into the gate.
void deliver_pdf_path(AppState& state, const std::string& path, const EmitOpenPdf& emit) {
    log_line("[kelvra] deliver_pdf_path: " + path);
    if (!has_pdf_suffix(path)) {
        log_line("[kelvra]   skip: not a .pdf");
        return;
    }
    std::lock_guard lock(state.mutex);
    if (!state.ready.load(std::memory_order_relaxed)) {
        log_line("[kelvra]   frontend NOT ready, buffering");
        state.pending_path = path;
        return;
    }
    log_line("[kelvra]   frontend ready, emitting now");
    try {
        emit(path);
    } catch (...) {
    }
}

void frontend_ready(AppState& state, const EmitOpenPdf& emit) {
    log_line("[kelvra] frontend_ready signal received");
    std::lock_guard lock(state.mutex);
    state.ready.store(true, std::memory_order_relaxed);
    std::optional<std::string> pending;
    pending.swap(state.pending_path);
    if (!pending) {
        log_line("[kelvra]   no pending path to drain");
        return;
    }
    log_line("[kelvra]   draining pending path: " + *pending);
    try {
        emit(*pending);
    } catch (...) {
    }
}

namespace {
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace

std::optional<std::string> file_uri_to_path(std::string_view uri) {
    auto colon = uri.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    std::string_view rest = uri.substr(colon + 1);
    // A hierarchical URI with an authority: "//host/path". Anything else (opaque, or a bare path
    // without authority) is judged by what follows.
    std::string_view path;
    if (rest.substr(0, 2) == "//") {
        rest.remove_prefix(2);
        auto slash = rest.find('/');
        std::string_view host = rest.substr(0, slash);
        if (!host.empty() && host != "localhost") return std::nullopt;
        if (slash == std::string_view::npos) return std::nullopt;
        path = rest.substr(slash);
    } else if (!rest.empty() && rest[0] == '/') {
        path = rest;
    } else {
        return std::nullopt;  // opaque: mailto:x, urn:y
    }
    // Query and fragment are not part of the path.
    path = path.substr(0, path.find_first_of("?#"));
    std::string out;
    out.reserve(path.size());
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path[i] != '%') {
            out.push_back(path[i]);
            continue;
        }
        int hi = i + 1 < path.size() ? hex_value(path[i + 1]) : -1;
        int lo = i + 2 < path.size() ? hex_value(path[i + 2]) : -1;
        if (hi < 0 || lo < 0) return std::nullopt;
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
    }
    // A NUL cannot be part of a file name.
    if (out.find('\0') != std::string::npos) return std::nullopt;
    if (!core::is_valid_utf8(out)) return std::nullopt;
    return out;
}

std::string command_line_path(const std::string& arg, const std::filesystem::path& cwd) {
    if (arg.empty() || arg[0] == '/' || cwd.empty()) return arg;
    return (cwd / arg).string();
}

void startup_hook(AppState& state, int argc, char** argv, const EmitOpenPdf& emit) {
    log_line("[kelvra] setup: argv = " + debug_list(argc, argv));
    if (argc < 2) return;
    // Empty when the working directory is gone: a relative path then stays relative and is refused.
    std::error_code ec;
    auto cwd = std::filesystem::current_path(ec);
    deliver_pdf_path(state, command_line_path(argv[1], cwd), emit);
}

std::string debug_list(int argc, char** argv) {
    std::string out = "[";
    for (int i = 0; i < argc; ++i) {
        if (i) out += ", ";
        out += '"';
        for (const char* p = argv[i]; *p; ++p) {
            if (*p == '"' || *p == '\\') out += '\\';
            out += *p;
        }
        out += '"';
    }
    out += "]";
    return out;
}

}  // namespace kelvra::host_bridge
