// Page-text extraction: Kelvra against pdf.js (getTextContent on every page, run by Node) and
// poppler's pdftotext, on the same generated document in the same run. Prints times and ratios;
// never fails a build. Usage:
//   text_extraction_bench [--pages N] [--runs R] [--work DIR] [--pdfjs SCRIPT.mjs]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "support/pdf_builder.h"
#include "text/page_text_extraction.h"

namespace fs = std::filesystem;
using namespace kelvra::bench;

namespace {

// The number of words also sets how often a sentence ends, since the generator below draws from
// the same index range for both.
const char* kWords[] = {"agreement", "the",     "of",      "services", "client",   "report",  "and",    "schedule",
                        "payment",   "within",  "days",    "shall",    "party",    "notice",  "to",     "written",
                        "invoice",   "data",    "term",    "review",   "delivery", "is",      "in",     "for",
                        "supplier",  "planning", "levels", "final",    "work",     "per",     "a",      "confidential"};

// A document of `pages` pages like a long report: a bold heading and 46 lines of prose each.
std::vector<std::uint8_t> make_document(int pages) {
    // The seed is fixed, so repeated runs of one build with the same page count produce the same
    // text and their times can be compared.
    std::mt19937 rng(2024);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(kWords) - 1);
    kelvra::test::DocSpec doc;
    doc.compress = true;
    for (int p = 1; p <= pages; ++p) {
        kelvra::test::PageSpec page;
        kelvra::test::TextLine heading;
        heading.x = 72, heading.y = 740, heading.size = 14, heading.bold = true;
        heading.text = "Section " + std::to_string(p) + ": Terms and conditions";
        page.lines.push_back(heading);
        for (int l = 0; l < 46; ++l) {
            kelvra::test::TextLine line;
            // The baselines run from 716 down in steps of 14 points; the last of the 46 lines sits
            // at 716 - 14 * 45 = 86, still above the bottom edge of the page.
            line.x = 72, line.y = 716 - 14.0 * l, line.size = 10;
            std::string text;
            // The length is tested before a word is added, so a line ends between 88 and 101
            // characters: at 87, a space, "confidential" and a full stop bring it to 101.
            while (text.size() < 88) {
                std::string w = kWords[pick(rng)];
                // A capital follows a full stop and also opens each line, even where the line
                // before stopped in mid-sentence.
                if (text.empty() || text.back() == '.') w[0] = static_cast<char>(std::toupper(w[0]));
                text += (text.empty() ? "" : " ") + w;
                // This is a fresh draw, separate from the one that chose the word. Three of the 32
                // indexes pass, so about one word in eleven ends a sentence.
                if (pick(rng) < 3) text += ".";
            }
            line.text = text;
            page.lines.push_back(line);
        }
        doc.pages.push_back(std::move(page));
    }
    return kelvra::test::build_pdf(doc);
}


}  // namespace

int main(int argc, char** argv) {
    int pages = 500, runs = 5;
    fs::path work = fs::temp_directory_path() / "kelvra-bench";
    fs::path pdfjs;
    bool peers = true;
    // This flag has no value, so it gets a scan of its own over every position; the loop below
    // reads flags only where a value follows.
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "--no-peers") peers = false;  // Kelvra alone (profiling)
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string a = argv[i];
        if (a == "--pages") pages = std::stoi(argv[i + 1]);
        else if (a == "--runs") runs = std::stoi(argv[i + 1]);
        else if (a == "--work") work = argv[i + 1];
        else if (a == "--pdfjs") pdfjs = argv[i + 1];
    }
    fs::create_directories(work);
    // The page count is part of the name, so documents of different lengths can stay side by side
    // in one work folder.
    const fs::path file = work / ("report-" + std::to_string(pages) + ".pdf");
    auto bytes = make_document(pages);
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // The bytes are moved, not copied, and bytes must not be used for the document afterwards.
    // Every run and every worker count reads this one constant buffer.
    auto shared = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
    std::cout << "Document: " << file.string() << " (" << pages << " pages, " << shared->size() / 1024 << " KiB), "
              << std::thread::hardware_concurrency() << " cores, median of " << runs << " runs\n\n";

    // Kelvra: open from bytes and read every page, as the text pipeline does.
    auto kelvra_run = [&](int workers, std::size_t& chars, double& cpu) {
        // The wall and CPU medians are taken separately, so they may come from different runs.
        // Wall time is returned, while the CPU time and the character count go back through the
        // references.
        std::vector<double> t, c;
        for (int r = 0; r < runs; ++r) {
            kelvra::text::ExtractOptions options;
            options.max_workers = workers;
            const double cpu_start = cpu_ms(RUSAGE_SELF);
            auto start = Clock::now();
            auto texts = kelvra::text::extractPageTexts(shared, options);
            t.push_back(ms_since(start));
            c.push_back(cpu_ms(RUSAGE_SELF) - cpu_start);
            // Reset on each run, so the figure is the size of one extraction and not a sum over
            // the runs. Counting happens after both clocks have been read.
            chars = 0;
            for (const auto& p : texts) chars += p.content.size();
        }
        cpu = median(c);
        return median(t);
    };
    std::size_t kelvra_chars = 0, single_chars = 0;
    double kelvra_cpu = 0, single_cpu = 0;
    // The ratios at the end use this run with up to eight workers; the single-worker run is only
    // shown as a row. RUSAGE_SELF adds up all threads, so CPU time can exceed wall time here.
    const double kelvra_ms = kelvra_run(8, kelvra_chars, kelvra_cpu);
    const double single_ms = kelvra_run(1, single_chars, single_cpu);

    // pdftotext: the whole process, as a user runs it.
    std::vector<double> t, tc;
    bool have_pdftotext = peers && std::system("command -v pdftotext >/dev/null 2>&1") == 0;
    for (int r = 0; have_pdftotext && r < runs; ++r) {
        // RUSAGE_CHILDREN counts only children that have been waited for. std::system waits, so
        // the process is included by the time of the second reading.
        const double cpu_start = cpu_ms(RUSAGE_CHILDREN);
        auto start = Clock::now();
        // Clearing the flag also ends the loop, and the times gathered so far are dropped: one
        // failed run removes pdftotext from the table.
        if (std::system(("pdftotext -q -enc UTF-8 " + quote(file) + " " + quote(work / "pdftotext.txt")).c_str()) != 0)
            have_pdftotext = false;
        t.push_back(ms_since(start));
        tc.push_back(cpu_ms(RUSAGE_CHILDREN) - cpu_start);
    }
    const double pdftotext_ms = have_pdftotext ? median(t) : 0;
    const double pdftotext_cpu = have_pdftotext ? median(tc) : 0;

    // pdf.js: timed inside Node (document load and every page's text content, not Node's start).
    double pdfjs_ms = 0, pdfjs_cpu = 0;
    long long pdfjs_chars = 0;
    if (peers && !pdfjs.empty()) {
        const double cpu_start = cpu_ms(RUSAGE_CHILDREN);
        std::string out = run_capture("node " + quote(pdfjs) + " " + quote(file) + " " + std::to_string(runs));
        pdfjs_cpu = (cpu_ms(RUSAGE_CHILDREN) - cpu_start) / runs;  // per run, Node's start-up shared out
        try {
            // Anything printed before the first brace is skipped. With no brace at all, find
            // returns npos and substr throws, which the handler below catches just like a parse
            // error.
            auto j = nlohmann::json::parse(out.substr(out.find('{')));
            pdfjs_ms = median(j.at("times").get<std::vector<double>>());
            pdfjs_chars = j.at("chars").get<long long>();
        } catch (const std::exception&) {
            // When the times could not be read, pdfjs_ms stays 0, and that value is what leaves
            // pdf.js out of the rows and ratios below.
            std::cerr << "pdf.js run failed: " << out << "\n";
        }
    }

    std::printf("  %-34s %9s   %9s\n", "", "wall", "CPU");
    auto row = [](const char* name, double ms, double cpu, const std::string& note) {
        // A CPU time of 0 means not measured and leaves the column blank. Adding 0.5 before the
        // cast rounds to the nearest millisecond, so 12.6 prints as 13. The temporary string lives
        // until printf returns.
        std::printf("  %-34s %9.1f ms %9s   %s\n", name, ms, cpu > 0 ? (std::to_string(static_cast<int>(cpu + 0.5)) + " ms").c_str() : "", note.c_str());
    };
    row("Kelvra (extractPageTexts)", kelvra_ms, kelvra_cpu, std::to_string(kelvra_chars) + " bytes of page text");
    row("Kelvra, one worker", single_ms, single_cpu, "");
    if (have_pdftotext) row("poppler pdftotext", pdftotext_ms, pdftotext_cpu, "whole process");
    if (pdfjs_ms > 0) row("pdf.js 4.8 getTextContent (Node)", pdfjs_ms, pdfjs_cpu, std::to_string(pdfjs_chars) + " characters in items");
    std::printf("\n");
    // The peer's time is divided by Kelvra's, so larger is better for Kelvra: 4000 ms against 400
    // ms gives 10.0x and meets the target.
    if (pdfjs_ms > 0)
        std::printf("  pdf.js / Kelvra     = %5.1fx   (target >= 8x: %s)\n", pdfjs_ms / kelvra_ms,
                    pdfjs_ms / kelvra_ms >= 8 ? "met" : "missed");
    if (have_pdftotext)
        std::printf("  pdftotext / Kelvra  = %5.1fx   (target >= 1x: %s)\n", pdftotext_ms / kelvra_ms,
                    pdftotext_ms / kelvra_ms >= 1 ? "met" : "missed");
    if (pdfjs_ms > 0 && have_pdftotext) std::printf("  pdf.js / pdftotext  = %5.1fx\n", pdfjs_ms / pdftotext_ms);
    if (pdfjs_ms > 0) std::printf("  CPU: pdf.js / Kelvra = %.1fx, pdftotext / Kelvra = %.1fx\n", pdfjs_cpu / kelvra_cpu,
                                  pdftotext_cpu / kelvra_cpu);
    return 0;
}
