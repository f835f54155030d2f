// kelvra chunks FILE.pdf [--json]: the page texts cut into chunks for AI requests.
#include <iostream>
#include <nlohmann/json.hpp>

#include "cli/input_file.h"
#include "cli/page_texts.h"
#include "cli/subcommand.h"
#include "core/json_text.h"
#include "text/chunking.h"

namespace {

int run_chunks(const std::vector<std::string>& args) {
    bool json = false;
    std::vector<std::string> files;
    if (!kelvra::cli::parse_json_switch(args, json, files) || files.size() != 1) {
        std::cerr << "usage: kelvra chunks FILE.pdf [--json]\n";
        return 2;
    }
    try {
        auto chunks = kelvra::text::extractTextChunks(kelvra::cli::page_texts_of(files[0]));
        if (json) {
            std::cout << kelvra::core::json_text(nlohmann::json(chunks), 2) << "\n";
        } else {
            for (const auto& c : chunks)
                std::cout << "--- Page " << c.pageNumber << ", chunk " << c.chunkIndex + 1 << " (" << c.tokenCount
                          << " tokens) ---\n"
                          << c.content << "\n";
        }
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "kelvra: " << files[0] << ": " << e.what() << "\n";
        return 1;
    }
}

}  // namespace

KELVRA_SUBCOMMAND("chunks", "chunks FILE.pdf [--json]", "print the text chunks the AI features use", run_chunks);
