// Box redaction: Kelvra's editing::addRedactions (every page drawn at 150 dpi with its box burned
// in, JPEG, plus the kept text layer) against poppler's `pdftoppm -r 150 -jpeg` drawing the same
// pages, on the same generated document in the same run. Prints medians and the ratio; never fails
// a build. Usage:
//   redaction_bench [--pages N] [--runs R] [--work DIR]
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "editing/redaction.h"
#include "support/pdf_builder.h"

namespace fs = std::filesystem;
using namespace kelvra::bench;
using kelvra::editing::Bytes;

namespace {

const char* kSentences[] = {
    "The tenant agrees to pay the monthly rent on the first working day of each month.",
    "Payments are made by bank transfer to the account named in the schedule below.",
    "Either party may end this agreement with three months of written notice.",
    "The deposit is returned within thirty days after the keys have been handed back.",
    "Repairs above the agreed amount need the written consent of the landlord first.",
    "The contact person for all questions about the building is named in annex two.",
    "Costs for heating and water are settled once a year against the meter readings.",
    "Pets are allowed only with consent, which may not be refused without good reason.",
};

Bytes make_document(int pages) { return prose_document(pages, kSentences, "Lease agreement"); }

struct Timing {
    double ms = 0, cpu_ms = 0;  // medians
};

// One box a page, over three lines of prose, in user space as the edit hub passes them.
Timing run_kelvra(const Bytes& pdf, int pages, int runs, Bytes& result) {
    std::vector<kelvra::editing::RedactionRect> rects;
    for (int p = 0; p < pages; ++p) rects.push_back({p, {72, 640, 300, 40}});
    std::vector<double> t, c;
    for (int r = 0; r < runs; ++r) {
        const double cpu = cpu_ms(RUSAGE_SELF);
        const auto start = Clock::now();
        result = kelvra::editing::addRedactions(pdf, rects);
        t.push_back(ms_since(start));
        c.push_back(cpu_ms(RUSAGE_SELF) - cpu);
    }
    return {median(t), median(c)};
}

// The whole pdftoppm process, as a user runs it; false when it could not run.
bool run_pdftoppm(const fs::path& pdf, const fs::path& work, int runs, Timing& out) {
    std::vector<double> t, c;
    const std::string command = "pdftoppm -r 150 -jpeg " + quote(pdf) + " " + quote(work / "pdftoppm");
    for (int r = 0; r < runs; ++r) {
        const double cpu = cpu_ms(RUSAGE_CHILDREN);
        const auto start = Clock::now();
        if (std::system(command.c_str()) != 0) return false;
        t.push_back(ms_since(start));
        c.push_back(cpu_ms(RUSAGE_CHILDREN) - cpu);
    }
    out = {median(t), median(c)};
    return true;
}

// The pictures in Kelvra's result as pdfimages lists them: how many, and the first one's pixel
// size and resolution, to show the pages were drawn at 150 dpi.
std::string result_images(const fs::path& file) {
    std::istringstream listing(run_capture("pdfimages -list " + quote(file) + " 2>/dev/null"));
    std::string line, first;
    int count = 0;
    for (int n = 0; std::getline(listing, line); ++n) {
        if (n < 2) continue;  // header and rule
        if (++count == 1) first = line;
    }
    std::istringstream f(first);
    std::vector<std::string> cols{std::istream_iterator<std::string>(f), {}};
    if (cols.size() < 14) return "pdfimages not available";
    return std::to_string(count) + " images, the first " + cols[3] + "x" + cols[4] + " pixels at " + cols[12] + "x" + cols[13] +
           " ppi";
}

void print(const Timing& kelvra, const Timing* pdftoppm) {
    std::printf("  %-38s %10s %10s\n", "", "wall", "CPU");
    std::printf("  %-38s %7.0f ms %7.0f ms\n", "Kelvra addRedactions (PDF out)", kelvra.ms, kelvra.cpu_ms);
    if (!pdftoppm) {
        std::printf("\n  pdftoppm not found (Debian poppler-utils): Kelvra alone\n");
        return;
    }
    std::printf("  %-38s %7.0f ms %7.0f ms\n", "pdftoppm -r 150 -jpeg (whole process)", pdftoppm->ms, pdftoppm->cpu_ms);
    const double ratio = kelvra.ms / pdftoppm->ms;
    std::printf("\n  Kelvra / pdftoppm = %.2fx wall, %.2fx CPU   (target <= 1.5x: %s)\n", ratio,
                kelvra.cpu_ms / pdftoppm->cpu_ms, ratio <= 1.5 ? "met" : "missed");
}

}  // namespace

int main(int argc, char** argv) {
    int pages = 20, runs = 5;
    fs::path work = fs::temp_directory_path() / "kelvra-bench-redaction";
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--pages") pages = std::stoi(argv[i + 1]);
        else if (a == "--runs") runs = std::stoi(argv[i + 1]);
        else if (a == "--work") work = argv[i + 1];
    }
    fs::create_directories(work);
    const fs::path file = work / "lease.pdf";
    const Bytes pdf = make_document(pages);
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(pdf.data()), static_cast<std::streamsize>(pdf.size()));
    std::cout << "Document: " << file.string() << " (" << pages << " Letter pages, " << pdf.size() / 1024 << " KiB), "
              << std::thread::hardware_concurrency() << " cores, median of " << runs << " runs\n";

    Bytes result;
    const Timing kelvra = run_kelvra(pdf, pages, runs, result);
    const fs::path redacted = work / "redacted.pdf";
    std::ofstream(redacted, std::ios::binary)
        .write(reinterpret_cast<const char*>(result.data()), static_cast<std::streamsize>(result.size()));
    std::cout << "Kelvra's result: " << result.size() / 1024 << " KiB, " << result_images(redacted) << "\n\n";

    Timing pdftoppm;
    const bool have_pdftoppm = std::system("command -v pdftoppm >/dev/null 2>&1") == 0 && run_pdftoppm(file, work, runs, pdftoppm);
    print(kelvra, have_pdftoppm ? &pdftoppm : nullptr);
    return 0;
}
