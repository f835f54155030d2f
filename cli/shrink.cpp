// kelvra shrink FILE.pdf -o OUT.pdf [--quality Q]
#include <iostream>
#include <string>

#include "cli/input_file.h"
#include "cli/subcommand.h"
#include "editing/shrink.h"

namespace {

using kelvra::cli::UsageError;

// Rewrites a PDF in a smaller form and reports both sizes in bytes. The options are checked before
// the input is read, and the input stays in memory beside the result because it may be needed as
// the output. Whichever way the size comparison goes, an output file is written and the status is
// 0.
int run_shrink(const kelvra::cli::Args& args) {
    args.expect_positional(1, "one FILE.pdf");
    const std::string output = args.required("--output");
    kelvra::editing::ShrinkOptions options;
    if (args.has("--quality")) {
        const std::string q = args.value("--quality");
        // Checked before raster_preset sees the name, and case matters: "High" is refused. Without
        // --quality, options.images keeps its default.
        if (q != "high" && q != "medium" && q != "low") throw UsageError("--quality takes high, medium or low");
        options.images = kelvra::editing::raster_preset(q);
    }
    auto input = kelvra::cli::read_input_file(args.positional[0]);
    kelvra::editing::Bytes out = kelvra::editing::shrink_pdf(*input, options);
    // The order is before, then after: swapping them would reverse the test below and could
    // discard a good result.
    const kelvra::editing::SizeChange change{input->size(), out.size()};
    if (!change.smaller()) {
        // The larger result is not offered: the output is the input as it was.
        kelvra::cli::write_output_file(output, *input);
        std::cout << change.before << " -> " << change.after
                  << " bytes: larger (source was already compact); the input was copied unchanged\n";
        return 0;
    }
    kelvra::cli::write_output_file(output, out);
    std::cout << change.before << " -> " << change.after << " bytes\n";
    return 0;
}

}  // namespace

KELVRA_SUBCOMMAND("shrink", "shrink FILE.pdf -o OUT.pdf [--quality Q]",
                  "make a document smaller: streams compressed, duplicates merged, object streams",
                  {{}, {"--output", "--quality"}}, run_shrink,
                  "Without --quality nothing lossy happens. With Q (high, medium or low: 200, 150 or 100 dpi at\n"
                  "JPEG quality 90, 75 or 60) images finer than the page needs are scaled down and stored as JPEG.\n"
                  "A result that is not smaller is not written: OUT.pdf is then a copy of FILE.pdf.\n");
