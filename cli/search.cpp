// kelvra search FILE.pdf PHRASE [--case] [--json]: phrase search over the document's page texts,
// with the same tokens and matching as the search view; with --case, a case-sensitive search for
// the literal text in the PDF's own text. Exit status 1 when nothing matches (like grep).
#include <iostream>
#include <nlohmann/json.hpp>

#include "cli/input_file.h"
#include "cli/page_texts.h"
#include "cli/subcommand.h"
#include "core/json_text.h"
#include "pdf/pdf_document.h"
#include "text/page_search.h"
#include "text/search_index.h"

namespace {

std::string one_line(std::string text) {
    for (char& c : text)
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    return text;
}

int run_literal_search(const std::string& file, const std::string& phrase, bool json) {
    kelvra::pdf::PdfDocument doc(kelvra::cli::read_input_file(file));
    auto hits = kelvra::text::direct_search(doc, phrase, true);
    if (json) {
        std::cout << kelvra::core::json_text(nlohmann::json(hits), 2) << "\n";
    } else {
        for (const auto& h : hits)
            std::cout << "page " << h.pageNumber << ": " << one_line(h.before + h.text + h.after) << "\n";
    }
    return hits.empty() ? 1 : 0;
}

int run_search(const kelvra::cli::Args& args) {
    if (args.positional.size() < 2) throw kelvra::cli::UsageError("expected FILE.pdf and PHRASE");
    const auto& positional = args.positional;
    const std::string& file = positional[0];
    std::string phrase;  // the words of the phrase may come as separate arguments
    for (std::size_t i = 1; i < positional.size(); ++i) phrase += (i > 1 ? " " : "") + positional[i];
    try {
        if (args.has("--case")) return run_literal_search(file, phrase, args.has("--json"));
        auto pages = kelvra::cli::page_texts_of(file);
        kelvra::text::MemoryIndexStore index;
        const std::string id = "cli";
        std::vector<std::pair<int, std::string>> texts;
        for (const auto& p : pages) texts.emplace_back(p.pageNumber, p.content);
        kelvra::text::indexDocument(index, id, texts);
        auto matches = kelvra::text::searchPhrase(index, id, phrase);
        if (args.has("--json")) {
            std::cout << kelvra::core::json_text(nlohmann::json(matches), 2) << "\n";
        } else {
            for (const auto& m : matches)
                std::cout << "page " << m.pageNumber << ": \u2026" << one_line(m.context) << "\u2026\n";
        }
        return matches.empty() ? 1 : 0;
    } catch (const std::exception& e) {
        std::cerr << "kelvra: " << file << ": " << e.what() << "\n";
        return 1;
    }
}

}  // namespace

KELVRA_SUBCOMMAND("search", "search FILE.pdf PHRASE [--case] [--json]",
                  "find a phrase; one line per match (--case: the exact text, case-sensitive)", {{"--json", "--case"}, {}},
                  run_search);
