// kelvra search FILE.pdf PHRASE [--json]: phrase search over the document's page texts, with the
// same tokens and matching as the search view. Exit status 1 when nothing matches (like grep).
#include <iostream>
#include <nlohmann/json.hpp>

#include "cli/page_texts.h"
#include "cli/subcommand.h"
#include "core/json_text.h"
#include "text/search_index.h"

namespace {

int run_search(const kelvra::cli::Args& args) {
    if (args.positional.size() < 2) throw kelvra::cli::UsageError("expected FILE.pdf and PHRASE");
    const auto& positional = args.positional;
    const std::string& file = positional[0];
    std::string phrase;  // the words of the phrase may come as separate arguments
    for (std::size_t i = 1; i < positional.size(); ++i) phrase += (i > 1 ? " " : "") + positional[i];
    try {
        auto pages = kelvra::cli::page_texts_of(file);
        kelvra::text::MemoryIndexStore index;
        const std::string id = "cli";
        for (const auto& p : pages) kelvra::text::indexPage(index, id, p.pageNumber, p.content);
        auto matches = kelvra::text::searchPhrase(index, id, phrase);
        if (args.has("--json")) {
            std::cout << kelvra::core::json_text(nlohmann::json(matches), 2) << "\n";
        } else {
            for (const auto& m : matches) {
                std::string context = m.context;
                for (char& c : context)
                    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
                std::cout << "page " << m.pageNumber << ": \u2026" << context << "\u2026\n";
            }
        }
        return matches.empty() ? 1 : 0;
    } catch (const std::exception& e) {
        std::cerr << "kelvra: " << file << ": " << e.what() << "\n";
        return 1;
    }
}

}  // namespace

KELVRA_SUBCOMMAND("search", "search FILE.pdf PHRASE [--json]", "find a phrase; one line per match", {{"--json"}, {}},
                  run_search);
