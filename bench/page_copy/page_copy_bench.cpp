// Page copying: Kelvra's split, reorder, merge and redaction against qpdf --pages doing the same
// page selection on the same generated document in the same run. Prints times and ratios; never
// fails a build. Usage:
//   page_copy_bench [--pages N] [--runs R] [--work DIR]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "editing/page_operations.h"
#include "editing/redaction.h"
#include "support/pdf_builder.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using kelvra::editing::Bytes;

namespace {

// A long document: a heading and a line of text on each page, one shared font, compressed.
Bytes make_document(int pages) {
    kelvra::test::DocSpec doc;
    doc.compress = true;
    // The page number goes into both lines of text, so no two pages have the same content.
    for (int p = 1; p <= pages; ++p) {
        kelvra::test::PageSpec page;
        page.lines.push_back({.x = 72, .y = 740, .size = 14, .text = "Section " + std::to_string(p), .bold = true});
        page.lines.push_back({.x = 72, .y = 716, .size = 10, .text = "The terms of this section apply to page " + std::to_string(p) + "."});
        doc.pages.push_back(std::move(page));
    }
    return kelvra::test::build_pdf(doc);
}

double median(std::vector<double> v) {
    // With the default of three runs this picks index 1, the true middle; an even count picks the
    // upper of the two middle values.
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Each run is timed separately and the median returned, so a slow first run has little effect.
// Whatever the operation returns is discarded inside the callable, within the timed span.
double time_ms(int runs, const std::function<void()>& run) {
    std::vector<double> t;
    for (int r = 0; r < runs; ++r) {
        auto start = Clock::now();
        run();
        t.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return median(t);
}

// Single quotes keep a path with spaces together as one shell word in the commands built below.
std::string quote(const fs::path& p) { return "'" + p.string() + "'"; }

}  // namespace

int main(int argc, char** argv) {
    int pages = 3000, runs = 3;
    fs::path work = fs::temp_directory_path() / "kelvra-bench";
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string a = argv[i];
        if (a == "--pages") pages = std::stoi(argv[i + 1]);
        else if (a == "--runs") runs = std::stoi(argv[i + 1]);
        else if (a == "--work") work = argv[i + 1];
    }
    fs::create_directories(work);
    // The page count is part of the name, so runs with different sizes keep separate input files
    // in the work folder.
    const fs::path file = work / ("pages-" + std::to_string(pages) + ".pdf");
    const Bytes doc = make_document(pages);
    // The temporary stream closes the file at the end of this statement, so it is complete before
    // qpdf opens it.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(doc.data()), static_cast<std::streamsize>(doc.size()));
    // The shell's own lookup returns 0 only if qpdf is found; otherwise its column and the ratio
    // are left out.
    const bool have_qpdf = std::system("command -v qpdf >/dev/null 2>&1") == 0;
    std::cout << "Document: " << file.string() << " (" << pages << " pages, " << doc.size() / 1024 << " KiB), median of "
              << runs << " runs" << (have_qpdf ? "" : "; qpdf not found, Kelvra alone") << "\n\n";

    // Integer division leaves the extra page to the second half: 3001 pages split into 1-1500 and
    // 1501-3001.
    const int half = pages / 2;
    std::vector<int> reversed;
    // Page numbers count from 1 here and in the split ranges, whereas the redaction below names
    // the first page as 0.
    for (int p = pages; p >= 1; --p) reversed.push_back(p);
    // Every qpdf command writes to this one file and overwrites the previous result, since only
    // the time is of interest.
    const std::string in = quote(file), out = quote(work / "qpdf-out.pdf");
    // The callables capture the document, the split point and the page order by reference, so
    // those must outlive this array. In the qpdf strings, z means the last page, so z-1 selects
    // the pages in reverse.
    struct Operation {
        const char* name;
        std::function<void()> kelvra;
        std::string qpdf;  // the same selection with qpdf --pages (each part written out)
    } operations[] = {
        {"split in two halves", [&] { kelvra::editing::split_by_ranges(doc, {{1, half}, {half + 1, pages}}); },
         "qpdf --empty --pages " + in + " 1-" + std::to_string(half) + " -- " + out + " && qpdf --empty --pages " + in + ' ' +
             std::to_string(half + 1) + "-z -- " + out},
        {"reorder (reverse)", [&] { kelvra::editing::reorder_pages(doc, reversed); },
         "qpdf --empty --pages " + in + " z-1 -- " + out},
        {"merge with itself", [&] { kelvra::editing::merge_pdfs({doc, doc}); },
         "qpdf --empty --pages " + in + ' ' + in + " -- " + out},
        // One redacted page (rasterised at 150 dpi) and every other page copied; qpdf copies all.
        {"redact one box on page 1",
         [&] { kelvra::editing::addRedactions(doc, {{0, {72, 700, 200, 50}}}); },
         "qpdf --empty --pages " + in + " 1-z -- " + out},
    };

    std::printf("  %-26s %12s %12s %8s\n", "", "Kelvra", "qpdf", "ratio");
    for (const auto& op : operations) {
        // Kelvra works on bytes already in memory, while the qpdf time also covers starting a
        // shell and process, reading the input and writing the output. The split needs two qpdf
        // processes, one for each half.
        const double k = time_ms(runs, op.kelvra);
        const double q = have_qpdf ? time_ms(runs, [&] {
            if (std::system(op.qpdf.c_str()) != 0) std::cerr << "qpdf failed: " << op.qpdf << "\n";
        })
                                   : 0;
        // A zero time stands for a missing qpdf, so this check also prevents a division by zero.
        // With 300 ms against 600 ms the ratio printed is 0.5x, in Kelvra's favour.
        if (q > 0)
            std::printf("  %-26s %9.0f ms %9.0f ms %7.1fx\n", op.name, k, q, k / q);
        else
            std::printf("  %-26s %9.0f ms\n", op.name, k);
    }
    std::printf("\n  ratio = Kelvra / qpdf (lower is better; both write the result through their own writer)\n");
    return 0;
}
