// Shrinking a carelessly stored document: Kelvra's editing::shrink_pdf, lossless and with images
// downsampled (the "medium" preset: 150 dpi, JPEG quality 75), against
// `qpdf --recompress-flate --object-streams=generate` on the same generated file in the same run.
// Prints the sizes, ratios and times; never fails a build. Usage:
//   shrink_bench [--pages N] [--work DIR]
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "editing/shrink.h"
#include "support/plain_pdf.h"

namespace fs = std::filesystem;
using namespace kelvra::bench;
using kelvra::editing::Bytes;

namespace {

// Letter pages of unfiltered text, each with its own raw 3 × 2 inch picture at 300 dpi.
Bytes make_document(int pages) {
    kelvra::test::PlainDocSpec spec;
    spec.pages = pages;
    spec.width = 612;
    spec.height = 792;
    spec.text_lines = 400;
    // Text lines and picture are both stored unfiltered, so the input leaves room for lossless
    // compression as well as for downsampling. The picture's 900 pixels span 216 points, which is
    // 3 inches and so 300 dpi; drawn down to 150 dpi it needs 450 x 300 pixels, a quarter of the
    // samples.
    spec.image_width = 900;
    spec.image_height = 600;
    spec.image_x = 72;
    spec.image_y = 400;
    spec.image_w = 216;
    spec.image_h = 144;
    return kelvra::test::plain_pdf(spec);
}

void write(const fs::path& path, const Bytes& bytes) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // file is complete on disk before qpdf is started on it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

struct Row {
    const char* name;
    std::uintmax_t size = 0;
    double ms = 0;
};

void print(const std::vector<Row>& rows) {
    // The first row must be the input, because every ratio is its size divided by the row's own;
    // the input itself therefore shows 1.00x. The vector must not be empty.
    const double input = static_cast<double>(rows[0].size);
    std::printf("  %-52s %12s %8s %9s\n", "", "bytes", "input/x", "time");
    for (const Row& r : rows)
        std::printf("  %-52s %12ju %7.2fx %6.0f ms\n", r.name, r.size, r.size ? input / static_cast<double>(r.size) : 0.0, r.ms);
}

}  // namespace

int main(int argc, char** argv) {
    int pages = 20;
    fs::path work = fs::temp_directory_path() / "kelvra-bench-shrink";
    // Arguments are taken in pairs of flag and value. Unknown pairs are skipped, and a last flag
    // without a value is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--pages") pages = std::stoi(argv[i + 1]);
        else if (a == "--work") work = argv[i + 1];
    }
    fs::create_directories(work);
    const fs::path in = work / "plain.pdf", by_qpdf = work / "qpdf.pdf";
    const Bytes pdf = make_document(pages);
    write(in, pdf);
    std::printf("Shrink: %d Letter pages, unfiltered text, one raw 900x600 picture at 300 dpi each\n\n", pages);

    std::vector<Row> rows{{"input", pdf.size(), 0}};
    auto start = Clock::now();
    // Only the call on bytes in memory is timed here, while the qpdf time further down also covers
    // starting a process and reading and writing files.
    const Bytes lossless = kelvra::editing::shrink_pdf(pdf);
    rows.push_back({"Kelvra lossless (shrink_pdf)", lossless.size(), ms_since(start)});

    start = Clock::now();
    const std::string command = "qpdf --recompress-flate --object-streams=generate " + quote(in) + " " + quote(by_qpdf) + " 2>/dev/null";
    const int qpdf_status = std::system(command.c_str());
    const double qpdf_ms = ms_since(start);
    // std::system returns a wait status rather than the exit code, so code 3 has to be unpacked
    // with the macros before it can be compared.
    const bool have_qpdf = qpdf_status == 0 || (WIFEXITED(qpdf_status) && WEXITSTATUS(qpdf_status) == 3);  // 3: warnings
    if (have_qpdf) rows.push_back({"qpdf --recompress-flate --object-streams=generate", fs::file_size(by_qpdf), qpdf_ms});

    kelvra::editing::ShrinkOptions medium;
    medium.images = kelvra::editing::raster_preset("medium");
    start = Clock::now();
    const Bytes downsampled = kelvra::editing::shrink_pdf(pdf, medium);
    rows.push_back({"Kelvra with image downsampling (medium, 150 dpi)", downsampled.size(), ms_since(start)});
    print(rows);

    std::printf("\n  lossless smaller than the input: %s\n", lossless.size() < pdf.size() ? "met" : "missed");
    if (have_qpdf)
        std::printf("  lossless no larger than qpdf's (%.3f of it): %s\n",
                    static_cast<double>(lossless.size()) / static_cast<double>(fs::file_size(by_qpdf)),
                    lossless.size() <= fs::file_size(by_qpdf) ? "met" : "missed");
    else
        std::printf("  qpdf not found (Debian qpdf): no comparison\n");
    // The verdict uses the unrounded factor: 2.96 prints as 3.0x and still counts as missed.
    const double factor = static_cast<double>(pdf.size()) / static_cast<double>(downsampled.size());
    std::printf("  with downsampling %.1fx smaller than the input (target >= 3x): %s\n", factor, factor >= 3 ? "met" : "missed");
    return 0;
}
