// Command-line start-up: `kelvra --version` and `kelvra text` on a small PDF against poppler's
// `pdftotext` on the same file, whole processes (start-up, work and exit), in the same run. Prints
// the median wall time and the peak resident memory of each and the ratios; never fails a build.
// Usage:
//   cli_startup_bench --kelvra PATH/TO/kelvra [--pages N] [--runs R] [--work DIR]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "support/pdf_builder.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct Run {
    double ms = 0;
    long max_rss_kib = 0;
    int status = -1;
};

// Runs `args` with its output thrown away and measures it from fork to exit.
Run run_once(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::fflush(stdout);  // the child must not inherit unwritten output
    const auto start = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    Run r;
    int status = 0;
    rusage usage{};
    if (pid > 0 && ::wait4(pid, &status, 0, &usage) == pid) {
        r.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        r.max_rss_kib = usage.ru_maxrss;
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return r;
}

// The median time and memory of `runs` runs after one warm-up run (page cache, dynamic loader).
Run measure(const std::vector<std::string>& args, int runs) {
    run_once(args);
    std::vector<Run> all;
    for (int i = 0; i < runs; ++i) all.push_back(run_once(args));
    auto by = [&](auto field) {
        std::vector<double> v;
        for (const auto& r : all) v.push_back(static_cast<double>(r.*field));
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    Run m;
    m.ms = by(&Run::ms);
    m.max_rss_kib = static_cast<long>(by(&Run::max_rss_kib));
    m.status = all.back().status;
    return m;
}

void row(const char* name, const Run& r) {
    std::printf("  %-28s %8.1f ms %8.1f MiB%s\n", name, r.ms, static_cast<double>(r.max_rss_kib) / 1024.0,
                r.status == 0 ? "" : "   (failed)");
}

}  // namespace

int main(int argc, char** argv) {
    std::string kelvra;
    int pages = 17, runs = 15;
    fs::path work = fs::temp_directory_path() / "kelvra-bench";
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--kelvra") kelvra = fs::absolute(argv[i + 1]).string();
        else if (a == "--pages") pages = std::stoi(argv[i + 1]);
        else if (a == "--runs") runs = std::stoi(argv[i + 1]);
        else if (a == "--work") work = argv[i + 1];
    }
    if (kelvra.empty()) {
        std::cerr << "usage: cli_startup_bench --kelvra PATH/TO/kelvra [--pages N] [--runs R] [--work DIR]\n";
        return 2;
    }
    fs::create_directories(work / "data");
    // Kelvra's data folder is a scratch one: `kelvra text` reads the file only, but never the user's folder.
    ::setenv("KELVRA_DATA_DIR", (work / "data").c_str(), 1);

    kelvra::test::DocSpec doc;
    doc.compress = true;
    for (int p = 1; p <= pages; ++p) {
        kelvra::test::PageSpec page;
        page.lines.push_back({.x = 72, .y = 740, .size = 14, .text = "Report section " + std::to_string(p), .bold = true});
        for (int l = 0; l < 40; ++l)
            page.lines.push_back({.x = 72, .y = 716.0 - 16 * l, .size = 10, .text = "Line " + std::to_string(l) + " of page " + std::to_string(p) + ": the figures for this quarter are in the table."});
        doc.pages.push_back(std::move(page));
    }
    const auto bytes = kelvra::test::build_pdf(doc);
    const fs::path file = work / "small.pdf";
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));

    std::printf("%s: %d pages, %zu KiB; median of %d runs (after one warm-up), whole process\n\n", file.c_str(), pages,
                bytes.size() / 1024, runs);
    const Run version = measure({kelvra, "--version"}, runs);
    const Run peer_version = measure({"pdftotext", "-v"}, runs);
    const Run text = measure({kelvra, "text", file.string()}, runs);
    const Run peer_text = measure({"pdftotext", file.string(), "-"}, runs);
    row("kelvra --version", version);
    row("pdftotext -v", peer_version);
    row("kelvra text FILE", text);
    row("pdftotext FILE -", peer_text);
    std::printf("\n  kelvra --version / pdftotext -v:     %.2fx time\n", version.ms / peer_version.ms);
    std::printf("  kelvra text / pdftotext (same file):  %.2fx time, %.2fx memory\n", text.ms / peer_text.ms,
                static_cast<double>(text.max_rss_kib) / static_cast<double>(peer_text.max_rss_kib));
    std::printf("  target: both at most 1.00x\n");
    return 0;
}
