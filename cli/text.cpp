// kelvra text FILE.pdf [--json]: the page texts, as the AI features and search read them.
#include <iostream>
#include <nlohmann/json.hpp>

#include "cli/page_texts.h"
#include "cli/subcommand.h"
#include "core/json_text.h"

namespace {

// The argument count is checked outside the try: UsageError is a std::exception, so inside it
// would end as status 1 without the usage text.
int run_text(const kelvra::cli::Args& args) {
    args.expect_positional(1, "one FILE.pdf");
    const std::string& file = args.positional[0];
    try {
        auto pages = kelvra::cli::page_texts_of(file);
        if (args.has("--json")) {
            std::cout << kelvra::core::json_text(nlohmann::json(pages), 2) << "\n";
        } else {
            for (const auto& p : pages) std::cout << "--- Page " << p.pageNumber << " ---\n" << p.content << "\n";
        }
        return 0;
    } catch (const std::exception& e) {
        // Failures are caught here and not left to run_subcommand, so that the message can name
        // the file.
        std::cerr << "kelvra: " << file << ": " << e.what() << "\n";
        return 1;
    }
}

}  // namespace

KELVRA_SUBCOMMAND("text", "text FILE.pdf [--json]", "print the text of every page", {{"--json"}, {}}, run_text);
