// kelvra watermark FILE.pdf TEXT [--position P] [--opacity O] [--font-size N] -o OUT.pdf
#include <string>

#include "cli/input_file.h"
#include "cli/subcommand.h"
#include "editing/drawing.h"

namespace {

using kelvra::cli::UsageError;

// Starts from the default WatermarkOptions and overwrites a field only when its flag was given.
// Every check that throws UsageError comes before the input file is read.
int run_watermark(const kelvra::cli::Args& args) {
    args.expect_positional(2, "FILE.pdf and TEXT");
    const std::string output = args.required("--output");
    kelvra::editing::WatermarkOptions options;
    // Passed on as typed; unlike the numbers below, the name is not checked here.
    if (args.has("--position")) options.position = args.value("--position");
    if (args.has("--opacity")) {
        auto opacity = kelvra::cli::parse_number<double>(args.value("--opacity"));
        // Both ends are allowed, so 0 and 1 pass and 1.01 does not. parse_number has already
        // refused text such as "50%" and values that are not finite.
        if (!opacity || *opacity < 0 || *opacity > 1) throw UsageError("--opacity takes a number from 0 to 1");
        options.opacity = *opacity;
    }
    if (args.has("--font-size")) {
        auto size = kelvra::cli::parse_number<double>(args.value("--font-size"));
        if (!size || *size <= 0) throw UsageError("--font-size takes a positive number");
        options.fontSize = *size;
    }
    options.text = args.positional[1];
    // Empty text and text made only of spaces, tabs or line breaks both give npos here, and would
    // leave nothing to see on the page.
    if (options.text.find_first_not_of(" \t\r\n") == std::string::npos) throw UsageError("Please enter watermark text");
    auto input = kelvra::cli::read_input_file(args.positional[0]);
    kelvra::cli::write_output_file(output, kelvra::editing::addWatermark(*input, options));
    return 0;
}

}  // namespace

// Options may repeat on the command line; value() and required() take the last one, so a later
// --opacity overrides an earlier one.
KELVRA_SUBCOMMAND("watermark", "watermark FILE.pdf TEXT [--position P] [--opacity O] [--font-size N] -o OUT.pdf",
                  "stamp a text watermark on every page", {{}, {"--output", "--position", "--opacity", "--font-size"}},
                  run_watermark, "P is center, diagonal, header or footer; O is from 0 to 1.\n");
