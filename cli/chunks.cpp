// kelvra chunks FILE.pdf [--json]: the page texts cut into chunks for AI requests.
#include <iostream>
#include <nlohmann/json.hpp>

#include "cli/page_texts.h"
#include "cli/subcommand.h"
#include "core/json_text.h"
#include "text/chunking.h"

namespace {

// Reads the page texts of one PDF, cuts them into chunks and prints these, either as one JSON
// document or as blocks headed by page, chunk number and token count. The argument count is
// checked outside the try block, so a wrong count is not reported as a failure of the file.
int run_chunks(const kelvra::cli::Args& args) {
    args.expect_positional(1, "one FILE.pdf");
    const std::string& file = args.positional[0];
    try {
        auto chunks = kelvra::text::extractTextChunks(kelvra::cli::page_texts_of(file));
        if (args.has("--json")) {
            std::cout << kelvra::core::json_text(nlohmann::json(chunks), 2) << "\n";
        } else {
            // chunkIndex counts from zero and is shown plus one, so index 0 appears as chunk 1.
            for (const auto& c : chunks)
                std::cout << "--- Page " << c.pageNumber << ", chunk " << c.chunkIndex + 1 << " (" << c.tokenCount
                          << " tokens) ---\n"
                          << c.content << "\n";
        }
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "kelvra: " << file << ": " << e.what() << "\n";
        return 1;
    }
}

}  // namespace

KELVRA_SUBCOMMAND("chunks", "chunks FILE.pdf [--json]", "print the text chunks the AI features use", {{"--json"}, {}},
                  run_chunks);
