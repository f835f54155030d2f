// kelvra redact FILE.pdf --box PAGE,X,Y,W,H [--box …] -o OUT.pdf
// kelvra redact FILE.pdf --text VALUE [--text …] -o OUT.pdf: every occurrence of literal values,
// checked in the result before it is written.
#include <cmath>
#include <iostream>
#include <string>

#include "cli/input_file.h"
#include "cli/subcommand.h"
#include "core/user_error.h"
#include "editing/edit_document.h"
#include "editing/redaction.h"
#include "privacy/text_redaction.h"

namespace {

// Blacks out parts of a PDF, given either as page rectangles or as literal text. run_redact checks
// the options and picks one of two paths: text values go to run_redact_text, while each box string
// goes through parse_box and is then checked against the page count. Both paths validate their
// arguments before reading the input and write the output as a late step, so a rejected argument
// leaves no file behind. They differ in what happens to metadata when no option says.
constexpr const char* kHelp =
    "PAGE counts from 1; X, Y, W, H in points, origin at the page's lower left.\n"
    "--text finds every occurrence of VALUE in the page text (case, white space, curly quotes\n"
    "and dashes ignored) and blacks it out; the result is read back and written only when\n"
    "none of the values can still be found in it. Document information and XMP metadata are\n"
    "removed with --text, kept with --box; --keep-metadata or --remove-metadata decides.\n";

// "PAGE,X,Y,W,H" with a whole page number from 1 and finite numbers.
bool parse_box(const std::string& text, kelvra::editing::RedactionRect& box) {
    const auto numbers = kelvra::cli::parse_numbers(text);
    if (!numbers) return false;
    const std::vector<double>& v = *numbers;
    // The floor comparison rejects fractional pages such as 1.5, and the 1e9 limit keeps the cast
    // to int below in range. "2,10,20,100,50" passes and gives pageIndex 1 with the rectangle {10,
    // 20, 100, 50}.
    if (v.size() != 5 || v[0] < 1 || v[0] != std::floor(v[0]) || v[0] > 1e9) return false;
    box.pageIndex = static_cast<int>(v[0]) - 1;
    box.rect = {v[1], v[2], v[3], v[4]};
    return true;
}

int run_redact_text(const kelvra::cli::Args& args, const std::string& output) {
    // With neither option this is false, so metadata is removed by default on the text path.
    const bool keep = args.has("--remove-metadata") ? false : args.has("--keep-metadata");
    // One blank value rejects the whole command, even when the other values are usable, and does
    // so before the input is read.
    for (const std::string& v : args.values("--text"))
        if (v.find_first_not_of(" \t\n\r") == std::string::npos) throw kelvra::cli::UsageError("--text needs a value that is not blank");
    auto input = kelvra::cli::read_input_file(args.positional[0]);
    const auto done = kelvra::privacy::redact_values(*input, args.values("--text"), kelvra::editing::RedactionStyle::BlackBox,
                                                     keep ? kelvra::editing::DocumentMetadata::Keep
                                                          : kelvra::editing::DocumentMetadata::Remove);
    kelvra::cli::write_output_file(output, done.pdf);
    // Values that were not found are a warning on stderr, printed after the output is written; the
    // status stays 0.
    if (!done.notLocated.empty()) {
        std::cerr << "kelvra redact: could not locate on any page:";
        for (const auto& v : done.notLocated) std::cerr << " \"" << v << '"';
        std::cerr << "\n";
    }
    return 0;
}

int run_redact(const kelvra::cli::Args& args) {
    args.expect_positional(1, "one FILE.pdf");
    const std::string output = args.required("--output");
    if (args.has("--text") && args.has("--box")) throw kelvra::cli::UsageError("use either --box or --text");
    if (args.has("--keep-metadata") && args.has("--remove-metadata"))
        throw kelvra::cli::UsageError("use either --keep-metadata or --remove-metadata");
    // The checks above have already ruled out conflicting options, so run_redact_text can rely on
    // there being no boxes and at most one metadata option.
    if (args.has("--text")) return run_redact_text(args, output);
    std::vector<kelvra::editing::RedactionRect> boxes;
    for (const std::string& text : args.values("--box")) {
        kelvra::editing::RedactionRect box;
        if (!parse_box(text, box)) throw kelvra::cli::UsageError("invalid box \"" + text + "\" (expected PAGE,X,Y,W,H)");
        boxes.push_back(box);
    }
    if (boxes.empty()) throw kelvra::cli::UsageError("missing --box or --text");
    auto input = kelvra::cli::read_input_file(args.positional[0]);
    // Pages are counted from 1 here; say so in the error rather than the editor's 0-based index.
    const int pages = kelvra::editing::EditDocument::load(*input).page_count();
    // Every box is checked before any redaction starts, so one bad page stops the whole command.
    // Page 9 of a 4-page file has pageIndex 8, and 8 >= 4 reports "Invalid page number: 9 (the
    // document has 4 pages)".
    for (const auto& box : boxes)
        if (box.pageIndex >= pages)
            throw kelvra::UserError("Invalid page number: " + std::to_string(box.pageIndex + 1) + " (the document has " +
                                    std::to_string(pages) + (pages == 1 ? " page)" : " pages)"));
    // The default is the reverse of the text path: metadata stays unless its removal is requested,
    // so --keep-metadata merely states the default here.
    const auto metadata = args.has("--remove-metadata") ? kelvra::editing::DocumentMetadata::Remove
                                                        : kelvra::editing::DocumentMetadata::Keep;
    kelvra::cli::write_output_file(output, kelvra::editing::addRedactions(*input, boxes, metadata));
    return 0;
}

}  // namespace

KELVRA_SUBCOMMAND("redact",
                  "redact FILE.pdf (--box PAGE,X,Y,W,H ... | --text VALUE ...) -o OUT.pdf [--keep-metadata | --remove-metadata]",
                  "black out boxes or text for good (those pages become pictures with their other text kept)",
                  {{"--keep-metadata", "--remove-metadata"}, {"--output", "--box", "--text"}}, run_redact, kHelp);
