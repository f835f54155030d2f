// kelvra pii FILE.pdf [--json] [-o OUT.pdf] [--style blackbox|placeholder] [--keep-metadata]:
// personal information the AI service's detector finds, placed on the pages; with -o, every
// located value redacted and the result checked before it is written.
#include <cctype>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>

#include "ai/ai_services.h"
#include "cli/input_file.h"
#include "cli/subcommand.h"
#include "core/event_bus.h"
#include "core/json_text.h"
#include "core/paths.h"
#include "pdf/pdf_document.h"
#include "privacy/pii_review.h"
#include "privacy/text_redaction.h"
#include "storage/kv_store.h"
#include "text/file_hash.h"

namespace {

using namespace kelvra;
using nlohmann::json;

// Runs one detection pass over a PDF and reports what it found, as JSON or as text, with an
// optional redacted copy. run_pii hashes the file, extracts its positioned text and passes both to
// the scan; the scan's matches then feed the JSON review and, when an output path is given, the
// redaction. print_review works from that same JSON review, so both report forms come from one
// source.
std::string upper(std::string s) {
    // toupper is defined only for EOF and values that fit an unsigned char, so the cast is needed
    // where char is signed: a byte of a multi-byte UTF-8 character would otherwise arrive as a
    // negative number.
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

void print_review(const json& review) {
    // Either condition ends the report here, so the heading with its counts is not printed above
    // an empty list.
    if (!review["hasPii"].get<bool>() || review["groups"].empty()) {
        std::cout << "No personal information detected in this document.\n";
        return;
    }
    std::cout << "Found " << review["entityCount"].get<std::size_t>() << " unique PII item(s) ("
              << review["locatedCount"].get<std::size_t>() << " located in PDF). Risk level: "
              << upper(review["riskLevel"].get<std::string>()) << "\n";
    for (const json& group : review["groups"]) {
        std::cout << "\n" << group["label"].get<std::string>() << "\n";
        for (const json& v : group["values"]) {
            // A value marked as a fragment of another gets four spaces of indent instead of two,
            // which sets it below the plain values of its group.
            std::cout << "  " << (v.contains("fragmentOf") ? "  " : "") << v["value"].get<std::string>();
            if (v.contains("subLabel")) std::cout << " (" << v["subLabel"].get<std::string>() << ")";
            const auto pages = v["pages"].get<std::vector<int>>();
            if (pages.empty()) {
                std::cout << " — not located";
            } else {
                // Pages [3] print as "page 3" and [3, 5] as "pages 3, 5"; the separator is skipped
                // for index 0.
                std::cout << (pages.size() == 1 ? " — page " : " — pages ");
                for (std::size_t i = 0; i < pages.size(); ++i) std::cout << (i ? ", " : "") << pages[i];
            }
            std::cout << "\n";
        }
    }
}

int run_pii(const cli::Args& args) {
    args.expect_positional(1, "one FILE.pdf");
    const std::string style = args.has("--style") ? args.value("--style") : "blackbox";
    // Thrown before the try block, so a wrong style reaches the caller as a UsageError instead of
    // becoming the error line and status 1 below, and no file has been read yet.
    if (style != "blackbox" && style != "placeholder") throw cli::UsageError("--style takes blackbox or placeholder");
    const std::string& file = args.positional[0];
    try {
        auto bytes = cli::read_input_file(file);
        const std::string hash = text::computeFileHash(*bytes);
        const auto dir = core::data_dir();
        // kv and events are declared before ai, which is constructed with them, so they are
        // destroyed after it; keep this order.
        storage::KvStore kv(dir / "local-storage.sqlite");
        core::EventBus events;
        ai::AiServices ai(ai::AiConfig::from_settings(dir), kv, events);
        const pdf::PdfDocument doc(bytes);
        const auto pages = privacy::extractTextPositions(doc);
        const privacy::PiiScan scan = privacy::scan_for_pii(ai.client(), hash, pages, nullptr);
        json review = privacy::review_json(scan);
        if (args.has("--output")) {
            const auto done = privacy::redact_matches(
                *bytes, scan.matches, scan.selected,
                style == "placeholder" ? editing::RedactionStyle::Placeholder : editing::RedactionStyle::BlackBox,
                args.has("--keep-metadata") ? editing::DocumentMetadata::Keep : editing::DocumentMetadata::Remove);
            // Reached only when redact_matches returned: if it throws, the catch below runs and
            // neither the output nor the report appears. The path enters the review after the
            // write, so a report that names an output follows a completed one.
            cli::write_output_file(args.value("--output"), done.pdf);
            review["output"] = args.value("--output");
        }
        if (args.has("--json"))
            std::cout << core::json_text(review, 2) << "\n";
        else
            print_review(review);
        // The status is 0 whether or not anything was found; a script has to read the report to
        // tell the two apart.
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "kelvra pii: " << file << ": " << e.what() << "\n";
        return 1;
    }
}

}  // namespace

KELVRA_SUBCOMMAND("pii", "pii FILE.pdf [--json] [-o OUT.pdf] [--style blackbox|placeholder] [--keep-metadata]",
                  "find personal information with the AI service (and redact it)",
                  {{"--json", "--keep-metadata"}, {"--output", "--style"}}, run_pii,
                  "Sends the text of FILE's pages to the AI service's detector and lists what it\n"
                  "found by category, with the pages where each value lies. With -o, every located\n"
                  "value is blacked out (or replaced by its placeholder label) and the result is\n"
                  "read back: it is written only when no redacted value can still be found in it.\n"
                  "Document information and XMP metadata are removed unless --keep-metadata.\n"
                  "The service is $KELVRA_AI_SERVICE_URL when set.\n");
