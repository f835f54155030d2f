// kelvra storage: what the library keeps per document, and the total.
#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>

#include "cli/subcommand.h"
#include "core/json_text.h"
#include "core/paths.h"
#include "storage/clock.h"
#include "storage/kv_store.h"
#include "storage/storage.h"
#include "storage/storage_accounting.h"

namespace {

using namespace kelvra;

// Takes one breakdown of the store and prints it either as JSON or as text, so both forms show the
// same figures.
int run_storage(const cli::Args& args) {
    args.expect_positional(0, "options only");
    const bool as_json = args.has("--json");
    auto dir = core::data_dir();
    // Declared before the store that uses it, so it is destroyed after the store. Keep this order.
    storage::KvStore kv(dir / "local-storage.sqlite");
    storage::Storage store(dir, kv, nullptr);
    auto breakdown = storage::getDocumentStorageBreakdown(store);
    // Summed from the breakdown already in hand instead of measuring the store again, so the total
    // agrees with the rows printed beside it.
    auto total = storage::total_of(breakdown);
    using storage::formatBytes;
    if (as_json) {
        // Starts as an explicit array: with no documents the output then holds "documents": [] and
        // not null.
        nlohmann::json docs = nlohmann::json::array();
        // Sizes go out as plain byte counts for programs to work with; formatBytes is used in the
        // text form only.
        for (const auto& e : breakdown)
            docs.push_back({{"fileHash", e.fileHash}, {"fileName", e.fileName}, {"totalBytes", e.totalBytes},
                            {"pdfBytes", e.pdfBytes}, {"annotationsBytes", e.annotationsBytes},
                            {"thumbnailsBytes", e.thumbnailsBytes}, {"textCacheBytes", e.textCacheBytes},
                            {"lastAccessed", storage::iso_time(e.lastAccessed)}});
        const nlohmann::json out = {{"dataDir", dir.string()},
                                    {"documents", docs},
                                    {"total", {{"used", total.used}, {"limit", total.limit}, {"percentage", total.percentage}}}};
        // Returns right after the JSON, so that standard output holds a single JSON value and can
        // be piped into a parser.
        std::cout << kelvra::core::json_text(out, 2) << "\n";
        return 0;
    }
    std::cout << "Documents (" << breakdown.size() << ")\n";
    // An empty library is not an error: the heading shows 0, this line follows, the loop does
    // nothing, and the total is still printed with status 0.
    if (breakdown.empty()) std::cout << "  No documents stored\n";
    for (const auto& e : breakdown) {
        std::cout << "  " << e.fileName << "  [" << e.fileHash << "]\n"
                  << "    Total: " << formatBytes(static_cast<double>(e.totalBytes))
                  << " \u2022 PDF: " << formatBytes(static_cast<double>(e.pdfBytes))
                  << " \u2022 Annotations: " << formatBytes(static_cast<double>(e.annotationsBytes)) << "\n"
                  << "    Thumbnails: " << formatBytes(static_cast<double>(e.thumbnailsBytes))
                  << " \u2022 Text Cache: " << formatBytes(static_cast<double>(e.textCacheBytes)) << "\n"
                  << "    Last accessed: " << storage::iso_time(e.lastAccessed) << "\n";
    }
    // snprintf never writes past the buffer, whatever the percentage. One decimal is kept, so
    // 12.34 is shown as 12.3.
    char pct[32];
    std::snprintf(pct, sizeof pct, "%.1f", total.percentage);
    std::cout << "Total Storage: " << formatBytes(static_cast<double>(total.used)) << " / 1 GB (" << pct << "% used)\n";
    return 0;
}

}  // namespace

// --json is in the switch list, so it takes no value: a word after it counts as positional and
// makes expect_positional(0) throw.
KELVRA_SUBCOMMAND("storage", "storage [--json]", "show what each stored document takes up, and the total", {{"--json"}, {}},
                  run_storage,
                  "Prints what Kelvra keeps for each stored document (estimated) and the total.\n"
                  "The data folder is $KELVRA_DATA_DIR when set.\n");
