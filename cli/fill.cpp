// kelvra fill FILE.pdf NAME=VALUE ... -o OUT.pdf: a copy of a form with its fields filled in.
#include <iostream>
#include <string>
#include <vector>

#include "cli/input_file.h"
#include "cli/subcommand.h"
#include "editing/form_fields.h"

namespace {

using kelvra::cli::UsageError;

// Turns NAME=VALUE arguments into field values, applies them to the PDF in one fill_form call and
// writes the result to the output path. The arguments are parsed before the input is opened, so a
// malformed one is refused without any file access. Exceptions are left to the caller.
constexpr const char* kHelp =
    "NAME is a field's full name. A check box takes on or off (yes/no, true/false, 1/0) or its\n"
    "export value; a radio group or drop-down list one of its options. Fields not named keep\n"
    "their values. A name that is no field, or a value that a field does not take, fails the\n"
    "command and nothing is written.\n";

std::vector<kelvra::editing::FieldValue> field_values(const std::vector<std::string>& assignments) {
    std::vector<kelvra::editing::FieldValue> out;
    for (const auto& a : assignments) {
        // Splits at the first equals sign, so a=b=c gives the name a and the value b=c. NAME= is
        // accepted with an empty value, but =VALUE has no name and is refused.
        const auto eq = a.find('=');
        if (eq == std::string::npos || eq == 0) throw UsageError("expected NAME=VALUE, got \"" + a + "\"");
        out.push_back({a.substr(0, eq), std::nullopt, a.substr(eq + 1)});
    }
    return out;
}

int run_fill(const kelvra::cli::Args& args) {
    if (args.positional.size() < 2) throw UsageError("expected FILE.pdf and at least one NAME=VALUE");
    const std::string output = args.required("--output");
    // The size check above keeps begin() + 1 within the list.
    const auto values = field_values({args.positional.begin() + 1, args.positional.end()});
    auto input = kelvra::cli::read_input_file(args.positional[0]);
    const auto filled = kelvra::editing::fill_form(*input, values);
    // Prints every rejection, not just the first, and leaves before the write.
    if (!filled.rejected.empty()) {
        for (const auto& message : filled.rejected) std::cerr << "kelvra fill: " << message << '\n';
        return 1;
    }
    kelvra::cli::write_output_file(output, filled.pdf);
    return 0;
}

}  // namespace

KELVRA_SUBCOMMAND("fill", "fill FILE.pdf NAME=VALUE ... -o OUT.pdf", "fill in a PDF form", {{}, {"--output"}}, run_fill, kHelp);
