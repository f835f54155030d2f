// kelvra stamp-image FILE.pdf IMG --page N --at X,Y[,W,H] [--opacity O] -o OUT.pdf
#include <string>
#include <vector>

#include "cli/input_file.h"
#include "cli/subcommand.h"
#include "core/user_error.h"
#include "editing/drawing.h"
#include "editing/edit_document.h"

namespace {

using kelvra::cli::UsageError;

// Passed to the registration at the bottom as the last argument, so it is printed under the usage
// line both for --help and after a UsageError.
constexpr const char* kHelp =
    "IMG is a PNG or JPEG file (told apart by its content). N counts from 1. X, Y is where the\n"
    "image's top-left corner goes, in points from the top-left corner of the page as it is\n"
    "shown (crop box, rotation applied); W, H its size in points, else its size in pixels.\n"
    "O is from 0 to 1.\n";

// "X,Y" or "X,Y,W,H": finite numbers, W and H above 0.
bool parse_at(const std::string& text, kelvra::editing::ImagePlacement& at) {
    // An empty part already fails here, so "72,,100,50" is rejected as a whole. Three numbers are
    // refused too: a width without a height has no meaning here.
    const auto numbers = kelvra::cli::parse_numbers(text);
    if (!numbers || (numbers->size() != 2 && numbers->size() != 4)) return false;
    const std::vector<double>& v = *numbers;
    at.x = v[0];
    at.y = v[1];
    if (v.size() == 4) {
        // By now x and y have been written to `at`, so a false result leaves it half filled; the
        // caller has to drop it, as run_stamp_image does by throwing.
        if (!(v[2] > 0 && v[3] > 0)) return false;
        at.width = v[2];
        at.height = v[3];
    }
    return true;
}

// Checks every argument before it opens a file, because a UsageError must come before the work
// starts. What depends on the files' contents is reported as a UserError instead.
int run_stamp_image(const kelvra::cli::Args& args) {
    args.expect_positional(2, "FILE.pdf and IMG");
    const std::string output = args.required("--output");
    const auto page = kelvra::cli::parse_number<int>(args.required("--page"));
    if (!page || *page < 1) throw UsageError("--page takes a page number from 1");
    kelvra::editing::ImagePlacement at;
    // The option counts from 1 and the placement from 0: --page 1 becomes index 0. The check above
    // keeps the index from going negative.
    at.pageIndex = *page - 1;
    const std::string where = args.required("--at");
    if (!parse_at(where, at)) throw UsageError("invalid position \"" + where + "\" (expected X,Y or X,Y,W,H)");
    if (args.has("--opacity")) {
        auto opacity = kelvra::cli::parse_number<double>(args.value("--opacity"));
        if (!opacity || *opacity < 0 || *opacity > 1) throw UsageError("--opacity takes a number from 0 to 1");
        at.opacity = *opacity;
    }
    auto input = kelvra::cli::read_input_file(args.positional[0]);
    auto image = kelvra::cli::read_input_file(args.positional[1]);
    const auto kind = kelvra::editing::image_kind(*image);
    if (!kind) throw kelvra::UserError("The image is not a PNG or JPEG file: " + args.positional[1]);
    // The document is loaded here just to count its pages; the edit below starts again from the
    // input bytes. With 3 pages, --page 3 gives index 2 and passes, while --page 4 gives index 3
    // and is refused.
    const int pages = kelvra::editing::EditDocument::load(*input).page_count();
    if (at.pageIndex >= pages)
        throw kelvra::UserError("Invalid page number: " + std::to_string(*page) + " (the document has " +
                                std::to_string(pages) + (pages == 1 ? " page)" : " pages)"));
    // addImage finishes before write_output_file is entered, so a failed edit never gets as far as
    // the output path.
    kelvra::cli::write_output_file(output, kelvra::editing::addImage(*input, *image, *kind, at));
    return 0;
}

}  // namespace

// The first inner list holds the switches, empty here, and the second the options that take a
// value. "-o" needs no entry, as it is read as --output.
KELVRA_SUBCOMMAND("stamp-image", "stamp-image FILE.pdf IMG --page N --at X,Y[,W,H] [--opacity O] -o OUT.pdf",
                  "place a PNG or JPEG image on a page", {{}, {"--output", "--page", "--at", "--opacity"}},
                  run_stamp_image, kHelp);
