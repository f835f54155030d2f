// Word boxes of page images: Kelvra's native engine (OcrEngine::recognize) against tesseract.js
// (run by Node with the same trained data from disk) on the same PNG pages in the same run.
// Prints per-page medians and the ratio; never fails a build. Usage:
//   ocr_bench [--pages N] [--runs R] [--work DIR] [--tesseract-js SCRIPT.mjs] [--tessdata DIR]
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "core/settings.h"
#include "ocr/word_boxes.h"
#include "support/pdf_builder.h"

namespace fs = std::filesystem;
using namespace kelvra::bench;

namespace {

// prose_document picks from these with a fixed seed and joins them with spaces. It cuts each line
// at the last space at or before position 84, so a printed line has at most 84 characters and may
// begin in the middle of a sentence.
const char* kSentences[] = {
    "The inspection of the north pumping station took place on a cold morning in early March.",
    "All valves were opened and closed twice, and two worn gaskets were replaced on site.",
    "The backup generator started within eleven seconds and carried the full load for an hour.",
    "Pressure in the main line stayed between four and five bar throughout the whole test.",
    "A new cooling fan should be fitted to the control cabinet before the summer season.",
    "The report lists every finding with its location, its urgency and the person responsible.",
    "Costs for the repairs remain within the budget that the board approved last autumn.",
    "Staff noted that the access road floods after heavy rain and asked for a second drain.",
    "Readings from the flow meters were compared with the figures of the previous quarter.",
    "No leaks were found in the storage tanks, although one hatch seal shows early wear.",
    "The next visit is planned for June, when the filters are due to be cleaned and tested.",
    "Questions about this report may be sent to the maintenance office at any time.",
};

std::vector<std::uint8_t> make_document(int pages) { return prose_document(pages, kSentences, "Maintenance report"); }


std::vector<std::uint8_t> read_file(const fs::path& p) {
    // Stream buffer iterators pass on raw bytes without skipping white space, which PNG data
    // needs. A file that cannot be opened gives an empty vector.
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// One page's result for either engine; the tables match the two lists by position.
// run_tesseract_js fills it by position too, so the order of the fields matters.
struct PageTimes {
    double ms = 0, cpu_ms = 0;  // medians
    std::size_t words = 0;
};

// The document's pages as PNG images at 108 dpi (the OCR run's scale 1.5), drawn by poppler.
std::vector<fs::path> page_images(const fs::path& work, int pages) {
    const fs::path pdf = work / "prose.pdf";
    const auto bytes = make_document(pages);
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before pdftoppm reads it.
    std::ofstream(pdf, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Images left by an earlier run with more pages would otherwise be collected below as pages of
    // this document.
    for (const auto& e : fs::directory_iterator(work))
        if (e.path().extension() == ".png") fs::remove(e.path());
    // A failed command gives an empty list, which main takes as the sign that no pages could be
    // drawn.
    if (std::system(("pdftoppm -r 108 -png " + quote(pdf) + " " + quote(work / "page")).c_str()) != 0) return {};
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(work))
        if (e.path().extension() == ".png") out.push_back(e.path());
    // A directory is listed in no particular order. Sorting by name gives page order because
    // pdftoppm pads page numbers to equal width, so page-02 comes before page-10.
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<PageTimes> run_native(kelvra::ocr::OcrEngine& engine, const std::vector<fs::path>& images, int runs) {
    std::vector<PageTimes> out;
    for (const auto& file : images) {
        // The file is read once, ahead of the timed runs, so disk access is not part of the
        // figures.
        const auto png = read_file(file);
        std::vector<double> t, c;
        PageTimes page;
        for (int r = 0; r < runs; ++r) {
            // The CPU figure covers all threads of the process, so it can exceed the wall time if
            // recognition uses several threads.
            const double cpu = cpu_ms(RUSAGE_SELF);
            const auto start = Clock::now();
            // The size passed is Letter in points, not pixels: 612 / 72 = 8.5 inches, which at 108
            // dpi makes an image 918 pixels wide. The word count kept is that of the last run.
            page.words = engine.recognize(png, 612, 792).size();
            t.push_back(ms_since(start));
            c.push_back(cpu_ms(RUSAGE_SELF) - cpu);
        }
        page.ms = median(t);
        page.cpu_ms = median(c);
        out.push_back(page);
    }
    return out;
}

// The script does all its runs in one Node process and reports them as JSON. start_ms is written
// only once that output has been parsed, so the caller has to give it a starting value.
std::vector<PageTimes> run_tesseract_js(const fs::path& script, const std::string& tessdata, const std::vector<fs::path>& images,
                                        int runs, double& start_ms) {
    // The script's arguments are positional: the trained data folder, the number of runs, then the
    // images in page order.
    std::string command = "node " + quote(script) + " " + quote(tessdata) + " " + std::to_string(runs);
    for (const auto& f : images) command += " " + quote(f);
    const std::string out = run_capture(command);
    std::vector<PageTimes> pages;
    try {
        // Text printed ahead of the first brace is skipped. With no brace at all, find returns
        // npos and substr throws out_of_range, which lands in the same handler as malformed JSON.
        const auto j = nlohmann::json::parse(out.substr(out.find('{')));
        start_ms = j.at("startMs").get<double>();
        // Each page carries one time per run, reduced here with the same median as the native runs
        // so that the two columns are comparable.
        for (const auto& p : j.at("pages"))
            pages.push_back({median(p.at("ms").get<std::vector<double>>()), median(p.at("cpuMs").get<std::vector<double>>()),
                             p.at("words").get<std::size_t>()});
    } catch (const std::exception&) {
        std::cerr << "tesseract.js run failed: " << out << "\n";
        // Pages already added are dropped, so a result broken off halfway is not compared. An
        // empty list makes both print functions leave out the tesseract.js figures.
        pages.clear();
    }
    return pages;
}

// The whole set of pages as the OCR run recognises a document: `in_flight` pages at once, each on
// its own engine instance. Median wall time of `runs` passes.
double run_native_document(kelvra::ocr::OcrEngine& engine, const std::vector<fs::path>& images, int runs, int in_flight) {
    // All images are in memory before the first pass starts, so the workers spend their time on
    // recognition rather than on reading files.
    std::vector<std::vector<std::uint8_t>> pngs;
    for (const auto& f : images) pngs.push_back(read_file(f));
    std::vector<double> t;
    for (int r = 0; r < runs; ++r) {
        // The counter starts afresh for each pass. It is shared by reference and hands each index
        // to one worker: with 5 pages and 3 workers, indices 0 to 4 go to whoever is free, and a
        // worker ends on drawing 5 or more.
        std::atomic<std::size_t> next{0};
        const auto start = Clock::now();
        std::vector<std::thread> workers;
        for (int w = 0; w < in_flight; ++w)
            workers.emplace_back([&] {
                for (std::size_t i; (i = next++) < pngs.size();) engine.recognize(pngs[i], 612, 792);
            });
        // Joining inside the timed span makes the pass last until its slowest page is done. It
        // also keeps the counter alive for as long as a worker can use it.
        for (auto& w : workers) w.join();
        t.push_back(ms_since(start));
    }
    return median(t);
}

// This is a median of per-page medians, so one unusually slow page hardly moves it, unlike the
// totals behind the ratios.
double median_ms(const std::vector<PageTimes>& pages) {
    std::vector<double> v;
    for (const auto& p : pages) v.push_back(p.ms);
    return median(v);
}

void print_table(const std::vector<PageTimes>& native, const std::vector<PageTimes>& js) {
    std::printf("  %-6s %17s %17s %19s %8s\n", "page", "native words", "wall (CPU) ms", "tesseract.js words", "ratio");
    double native_total = 0, js_total = 0;
    for (std::size_t i = 0; i < native.size(); ++i) {
        const auto& n = native[i];
        native_total += n.ms;
        std::printf("  %-6zu %17zu %9.0f (%5.0f)", i + 1, n.words, n.ms, n.cpu_ms);
        // The tesseract.js list may be empty, in which case a row ends after the native columns.
        if (i < js.size()) {
            js_total += js[i].ms;
            // Above 1 means the native engine was faster: 900 ms against 300 ms prints 3.00x.
            std::printf(" %9zu %4.0f (%5.0f) %7.2fx", js[i].words, js[i].ms, js[i].cpu_ms, js[i].ms / n.ms);
        }
        std::printf("\n");
    }
    std::printf("\n  native: median %.0f ms a page", median_ms(native));
    if (js.empty()) {
        std::printf("\n");
        return;
    }
    // The overall ratio divides the totals, so slow pages weigh more. Native pages of 100 and 300
    // ms against 400 and 600 ms give 1000 / 400 = 2.50x, not the 3x average of the two page
    // ratios.
    std::printf("; tesseract.js: median %.0f ms a page\n  one page at a time: tesseract.js / native = %.2fx over all pages\n",
                median_ms(js), js_total / native_total);
}

// The document's pages as a user waits for them: the native engine's pages in flight against
// tesseract.js's one worker, which takes the pages one after another.
void print_document(double native_ms, int in_flight, const std::vector<PageTimes>& js) {
    std::printf("\n  the document as the OCR run reads it: native %.0f ms (%d pages at once)", native_ms, in_flight);
    if (js.empty()) {
        std::printf("\n");
        return;
    }
    // The single worker's document time is the sum of its page medians, while the native figure is
    // a measured wall time with pages overlapping.
    double js_total = 0;
    for (const auto& p : js) js_total += p.ms;
    // With 6000 ms against 2400 ms the ratio is 2.50x and the target counts as met.
    std::printf(", tesseract.js %.0f ms (one worker)\n  tesseract.js / native = %.2fx (target >= 2x: %s)\n", js_total,
                js_total / native_ms, js_total / native_ms >= 2 ? "met" : "missed");
}

}  // namespace

int main(int argc, char** argv) {
    int pages = 5, runs = 3;
    fs::path work = fs::temp_directory_path() / "kelvra-bench-ocr";
    fs::path script;
    // The configured folder is only the default; whichever folder is chosen goes to both engines,
    // so they read the same trained data.
    std::string tessdata = kelvra::core::settings().ocr_tessdata_dir;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--pages") pages = std::stoi(argv[i + 1]);
        else if (a == "--runs") runs = std::stoi(argv[i + 1]);
        else if (a == "--work") work = argv[i + 1];
        else if (a == "--tesseract-js") script = argv[i + 1];
        else if (a == "--tessdata") tessdata = argv[i + 1];
    }
    fs::create_directories(work);
    const auto images = page_images(work, pages);
    if (images.empty()) {
        std::cerr << "pdftoppm could not draw the pages (Debian poppler-utils)\n";
        return 1;
    }
    std::cout << images.size() << " page images (Letter at 108 dpi) in " << work.string() << ", " << std::thread::hardware_concurrency()
              << " cores, median of " << runs << " runs a page\n";

    kelvra::ocr::OcrEngine engine(tessdata, kelvra::core::settings().ocr_traineddata_sha256);
    auto start = Clock::now();
    // Prewarming is timed by itself, ahead of the page runs, so that start-up cost is reported
    // separately from the page times.
    engine.prewarm();
    const double native_start = ms_since(start);
    const auto native = run_native(engine, images, runs);
    double js_start = 0;
    // Runs after the native pages have finished, so the two engines do not compete for the cores.
    // Without a script the list stays empty and the native figures are printed alone.
    const auto js = script.empty() ? std::vector<PageTimes>{} : run_tesseract_js(script, tessdata, images, runs, js_start);
    std::printf("  engine start: native %.0f ms", native_start);
    if (!js.empty()) std::printf(", tesseract.js %.0f ms (worker, core and trained data)", js_start);
    std::printf("\n\n");
    print_table(native, js);
    // Sets the number of worker threads to the engine's own default instance count, and the same
    // value is printed as the pages at once.
    const int in_flight = kelvra::ocr::OcrEngine::default_instances();
    print_document(run_native_document(engine, images, runs, in_flight), in_flight, js);
    return 0;
}
