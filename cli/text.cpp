// kelvra text FILE.pdf [--json]: the page texts, as the AI features and search read them.
#include <iostream>
#include <nlohmann/json.hpp>

#include "cli/input_file.h"
#include "cli/page_texts.h"
#include "cli/subcommand.h"
#include "core/json_text.h"

namespace {

int run_text(const std::vector<std::string>& args) {
    bool json = false;
    std::vector<std::string> files;
    if (!kelvra::cli::parse_json_switch(args, json, files) || files.size() != 1) {
        std::cerr << "usage: kelvra text FILE.pdf [--json]\n";
        return 2;
    }
    try {
        auto pages = kelvra::cli::page_texts_of(files[0]);
        if (json) {
            std::cout << kelvra::core::json_text(nlohmann::json(pages), 2) << "\n";
        } else {
            for (const auto& p : pages) std::cout << "--- Page " << p.pageNumber << " ---\n" << p.content << "\n";
        }
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "kelvra: " << files[0] << ": " << e.what() << "\n";
        return 1;
    }
}

}  // namespace

KELVRA_SUBCOMMAND("text", "text FILE.pdf [--json]", "print the text of every page", run_text);
