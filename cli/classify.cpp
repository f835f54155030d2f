// kelvra classify FILE.pdf [--json]: what the AI service says the document is (research paper,
// contract, manual, …), kept beside the document's cached text for 24 hours.
#include <cstdio>
#include <iostream>
#include <limits>
#include <nlohmann/json.hpp>

#include "ai/ai_services.h"
#include "ai/document_classification.h"
#include "cli/input_file.h"
#include "cli/page_texts.h"
#include "cli/subcommand.h"
#include "core/event_bus.h"
#include "core/json_text.h"
#include "core/paths.h"
#include "host_bridge/document_analyses.h"
#include "storage/kv_store.h"
#include "storage/storage.h"
#include "text/file_hash.h"
#include "text/text_cache.h"

namespace {

using namespace kelvra;

// Classifies one PDF, answering from stored classifications when it can. The file's bytes are
// hashed first and that hash is the key for the lookup; only on a miss are the page texts
// extracted and handed, as plain strings in page order, to the AI client. Both paths end in the
// same optional result, which is printed as JSON or as labelled lines.
std::vector<std::string> contents(const std::vector<text::PageText>& pages) {
    std::vector<std::string> out;
    out.reserve(pages.size());
    for (const auto& p : pages) out.push_back(p.content);
    return out;
}

int run_classify(const cli::Args& args) {
    args.expect_positional(1, "one FILE.pdf");
    const bool as_json = args.has("--json");
    const std::string& file = args.positional[0];
    try {
        // The identity comes from the bytes and not the path, so a renamed or moved copy of the
        // document finds the same cached answer.
        const auto hash = text::computeFileHash(*cli::read_input_file(file));
        const auto dir = core::data_dir();
        // Declared before store, which is built on it: locals are destroyed in reverse order, so
        // kv is still alive while store shuts down.
        storage::KvStore kv(dir / "local-storage.sqlite");
        storage::Storage store(dir, kv, nullptr);
        auto classifications = host_bridge::text_cache_classifications(store);
        // Refers into what classifications holds, so it is valid only as long as that object
        // lives.
        auto& cache = *classifications;

        auto result = ai::cached_classification(cache, hash);
        // Taken before the miss branch assigns result; afterwards a fresh answer would look cached
        // too.
        const bool cached = result.has_value();
        if (!cached) {
            // Only now is the text read and sent: a cached answer needs neither.
            auto pages = contents(cli::page_texts_of(file));
            core::EventBus events;
            ai::AiServices ai(ai::AiConfig::from_settings(dir), kv, events);
            result = ai::classify_opened_document(ai.client(), cache, hash, pages);
        }
        if (!result) {
            // The reason is on the line logged just before.
            std::cerr << "kelvra classify: " << file << ": the document could not be classified\n";
            return 1;
        }
        if (as_json) {
            nlohmann::json out = *result;
            // These two keys join the ones the result's own conversion writes; cached tells a
            // reader whether this run had to ask the service.
            out["fileHash"] = hash;
            out["cached"] = cached;
            std::cout << kelvra::core::json_text(out, 2) << "\n";
            return 0;
        }
        char confidence[16];
        // Rounds to a whole percentage, so 0.87 prints as 87%. The size limit makes an
        // unexpectedly large value come out cut short instead of overrunning the buffer.
        std::snprintf(confidence, sizeof confidence, "%.0f%%", result->confidence * 100);
        std::cout << "Type:       " << result->type << "\n"
                  << "Confidence: " << confidence << "\n"
                  << "Reasoning:  " << result->reasoning << "\n"
                  << "Source:     " << (cached ? "cached answer (less than 24 hours old)" : "AI service") << "\n";
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "kelvra classify: " << file << ": " << e.what() << "\n";
        return 1;
    }
}

}  // namespace

KELVRA_SUBCOMMAND("classify", "classify FILE.pdf [--json]", "ask the AI service what kind of document a PDF is",
                  {{"--json"}, {}}, run_classify,
                  "Asks the AI service what kind of document FILE is (research, legal, technical, …)\n"
                  "from the text of its first three pages, and prints the type, the confidence and\n"
                  "the reasoning. An answer younger than 24 hours is taken from the text cache\n"
                  "instead; new answers are kept there. The service is $KELVRA_AI_SERVICE_URL when set.\n");
