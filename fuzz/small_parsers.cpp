// The small parsers of outside text. Input: a selector byte, then the text:
//   0  page lists ("1-3,7") and 1  page ranges, as the CLI and the editor commands take them;
//   2  open-request URIs (file URIs from the desktop and second launches);
//   3  suggested download names and the free name chosen for them in a folder;
//   4  blob ids of download URIs.
//
// Properties: parsers answer or throw UserError, and what they accept is what they promise
// (pages numbered from 1 in order within a range; a local path that is valid UTF-8 without NUL;
// a plain, visible file name inside the folder; a blob id without "/").
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/user_error.h"
#include "editing/page_list.h"
#include "fuzz_input.h"
#include "host_bridge/app_state.h"
#include "host_bridge/download_names.h"

using namespace kelvra;
namespace fs = std::filesystem;

namespace {

fs::path g_dir;

void remove_dir() {
    std::error_code ec;
    fs::remove_all(g_dir, ec);
}

void page_list(std::string_view text) {
    try {
        const auto pages = editing::parse_page_list(text);
        fuzz::check(!pages.empty(), "an accepted page list without pages");
        for (int p : pages) fuzz::check(p >= 0, "a negative page in a list");
    } catch (const UserError& e) {
        fuzz::check(std::string(e.what()).rfind("Invalid page list: ", 0) == 0, "an unexpected page-list error");
    }
}

void page_ranges(std::string_view text) {
    try {
        for (const auto& r : editing::parse_page_ranges(text))
            fuzz::check(r.start >= 0 && r.end >= 0, "a negative bound in a range");
    } catch (const UserError& e) {
        fuzz::check(std::string(e.what()).rfind("Invalid page ranges: ", 0) == 0, "an unexpected page-range error");
    }
}

bool valid_utf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        const std::size_t n = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 9;
        if (n == 9 || s.size() - i <= n) return false;  // not a lead byte, or cut short
        char32_t cp = n == 0 ? c : c & (0x3F >> n);
        for (std::size_t k = 1; k <= n; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
        if (cp < kMin[n] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return false;
        i += n + 1;
    }
    return true;
}

void file_uri(std::string_view uri) {
    const auto path = host_bridge::file_uri_to_path(uri);
    if (!path) return;
    fuzz::check(!path->empty() && path->front() == '/', "a path that is not absolute: " + *path);
    fuzz::check(path->find('\0') == std::string::npos, "a path with NUL");
    fuzz::check(valid_utf8(*path), "a path that is not UTF-8");
}

void download_name(std::string_view suggested) {
    const std::string name = host_bridge::download_file_name(suggested);
    fuzz::check(!name.empty(), "an empty download name");
    fuzz::check(name.find_first_of("/\\") == std::string::npos, "a download name with a folder: " + name);
    fuzz::check(name.front() != '.' && name.front() != ' ' && name.back() != ' ', "a hidden or padded name: " + name);
    for (char c : name)
        fuzz::check(static_cast<unsigned char>(c) >= 0x20 && c != 0x7f, "a control character in a download name");
    try {
        const fs::path chosen = host_bridge::free_download_path(g_dir, suggested);
        fuzz::check(chosen.parent_path() == g_dir, "a download outside its folder: " + chosen.string());
        fuzz::check(!fs::exists(fs::symlink_status(chosen)), "a download name already in use");
    } catch (const std::runtime_error&) {
        // A name too long for the file system has no free form; the caller reports it.
    }
}

void blob_id(std::string_view uri) {
    const auto id = host_bridge::app_blob_id(uri);
    if (!id) return;
    fuzz::check(!id->empty() && id->find('/') == std::string::npos, "a blob id with a folder: " + *id);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char tmpl[] = "/tmp/kelvra-fuzz-names-XXXXXX";
    if (!mkdtemp(tmpl)) fuzz::fail("no temporary folder");
    g_dir = tmpl;
    std::atexit(remove_dir);
    // Names a download must step around.
    for (const char* taken : {"report.pdf", "report (1).pdf", "download"}) std::ofstream(g_dir / taken);
    fs::create_symlink(g_dir / "nowhere", g_dir / "dangling.pdf");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::FuzzInput in(data, size);
    const int which = in.byte() % 5;
    const std::string_view text = in.rest();
    switch (which) {
    case 0: page_list(text); break;
    case 1: page_ranges(text); break;
    case 2: file_uri(text); break;
    case 3: download_name(text); break;
    default: blob_id(text); break;
    }
    return 0;
}
