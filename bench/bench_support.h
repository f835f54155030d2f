#pragma once
// What the benchmarks share: medians, wall and CPU times, and peers run as processes.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "support/pdf_builder.h"

namespace kelvra::bench {

using Clock = std::chrono::steady_clock;

inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

inline double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// CPU time (user + system) of this process (RUSAGE_SELF) or of its finished children
// (RUSAGE_CHILDREN), in milliseconds.
inline double cpu_ms(int who) {
    rusage u{};
    getrusage(who, &u);
    auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
    return ms(u.ru_utime) + ms(u.ru_stime);
}

// A shell command's standard output (fixed commands and paths of the bench's own only).
inline std::string run_capture(const std::string& command) {
    std::string out;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) return out;
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, pipe.get())) out.append(buf, n);
    return out;
}

inline std::string quote(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

// `pages` Letter pages of prose: a bold heading ("`heading`, part N") and 40 lines of 11-point
// Helvetica drawn from `sentences` (the same every run), compressed.
inline std::vector<std::uint8_t> prose_document(int pages, std::span<const char* const> sentences, const std::string& heading) {
    std::mt19937 rng(2024);
    std::uniform_int_distribution<std::size_t> pick(0, sentences.size() - 1);
    kelvra::test::DocSpec doc;
    doc.compress = true;
    for (int p = 1; p <= pages; ++p) {
        kelvra::test::PageSpec page;
        page.lines.push_back({.x = 72, .y = 730, .size = 16, .text = heading + ", part " + std::to_string(p), .bold = true});
        std::string words;
        for (int l = 0; l < 40; ++l) {
            while (words.size() < 200) words += std::string(sentences[pick(rng)]) + " ";
            const std::size_t cut = words.rfind(' ', 84);
            page.lines.push_back({.x = 72, .y = 700 - 15.0 * l, .size = 11, .text = words.substr(0, cut)});
            words.erase(0, cut + 1);
        }
        doc.pages.push_back(std::move(page));
    }
    return kelvra::test::build_pdf(doc);
}

}  // namespace kelvra::bench
