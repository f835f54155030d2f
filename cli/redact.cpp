// kelvra redact FILE.pdf --box PAGE,X,Y,W,H [--box …] -o OUT.pdf
#include <cmath>
#include <sstream>
#include <string>

#include "cli/input_file.h"
#include "cli/subcommand.h"
#include "core/user_error.h"
#include "editing/edit_document.h"
#include "editing/redaction.h"

namespace {

constexpr const char* kHelp = "PAGE counts from 1; X, Y, W, H in points, origin at the page's lower left\n";

// "PAGE,X,Y,W,H" with a whole page number from 1 and finite numbers.
bool parse_box(const std::string& text, kelvra::editing::RedactionRect& box) {
    std::vector<double> v;
    std::stringstream ss(text);
    std::string part;
    while (std::getline(ss, part, ',')) {
        auto d = kelvra::cli::parse_number<double>(part);
        if (!d) return false;
        v.push_back(*d);
    }
    if (v.size() != 5 || v[0] < 1 || v[0] != std::floor(v[0]) || v[0] > 1e9) return false;
    box.pageIndex = static_cast<int>(v[0]) - 1;
    box.rect = {v[1], v[2], v[3], v[4]};
    return true;
}

int run_redact(const kelvra::cli::Args& args) {
    args.expect_positional(1, "one FILE.pdf");
    const std::string output = args.required("--output");
    std::vector<kelvra::editing::RedactionRect> boxes;
    for (const std::string& text : args.values("--box")) {
        kelvra::editing::RedactionRect box;
        if (!parse_box(text, box)) throw kelvra::cli::UsageError("invalid box \"" + text + "\" (expected PAGE,X,Y,W,H)");
        boxes.push_back(box);
    }
    if (boxes.empty()) throw kelvra::cli::UsageError("missing --box");
    auto input = kelvra::cli::read_input_file(args.positional[0]);
    // Pages are counted from 1 here; say so in the error rather than the editor's 0-based index.
    const int pages = kelvra::editing::EditDocument::load(*input).page_count();
    for (const auto& box : boxes)
        if (box.pageIndex >= pages)
            throw kelvra::UserError("Invalid page number: " + std::to_string(box.pageIndex + 1) + " (the document has " +
                                    std::to_string(pages) + (pages == 1 ? " page)" : " pages)"));
    kelvra::cli::write_output_file(output, kelvra::editing::addRedactions(*input, boxes));
    return 0;
}

}  // namespace

KELVRA_SUBCOMMAND("redact", "redact FILE.pdf --box PAGE,X,Y,W,H [--box ...] -o OUT.pdf",
                  "black out boxes for good (those pages become pictures with their other text kept)",
                  {{}, {"--output", "--box"}}, run_redact, kHelp);
