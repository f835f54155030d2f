// kelvra egress [--json]: every request that left this machine (the last 1000), oldest first.
#include <ctime>
#include <iomanip>
#include <iostream>
#include <nlohmann/json.hpp>

#include "ai/egress_journal.h"
#include "cli/subcommand.h"
#include "core/json_text.h"
#include "core/paths.h"

namespace {

// Prints the journal of outgoing requests kept in the data folder, as a JSON array or as a
// fixed-width table, in the order the journal returns them. For the table, each millisecond
// timestamp becomes a UTC string, and outcome and status share one column. No exception is caught
// here, so a failure to open or read the journal goes to the caller.
std::string utc_time(std::int64_t ms) {
    // Integer division drops the milliseconds: 1500 becomes second 1, shown as
    // 1970-01-01T00:00:01Z.
    std::time_t t = static_cast<std::time_t>(ms / 1000);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

int run_egress(const kelvra::cli::Args& args) {
    args.expect_positional(0, "options only");
    kelvra::ai::EgressJournal journal(kelvra::core::data_dir() / kelvra::ai::EgressJournal::kFileName);
    auto entries = journal.entries();
    if (args.has("--json")) {
        // Starts as an explicit array so that an empty journal prints [] and not null.
        nlohmann::json out = nlohmann::json::array();
        for (const auto& e : entries) out.push_back(kelvra::ai::to_json(e));
        std::cout << kelvra::core::json_text(out, 2) << "\n";
        return 0;
    }
    if (entries.empty()) {
        std::cout << "No requests have left this machine.\n";
        return 0;
    }
    // setw covers only the next item, so each column repeats it. The widths must match those in
    // the row loop below.
    std::cout << std::left << std::setw(22) << "TIME (UTC)" << std::setw(6) << "" << std::setw(48) << "DESTINATION"
              << std::setw(26) << "FEATURE" << std::setw(14) << "RESULT" << std::right << std::setw(10) << "SENT"
              << std::setw(12) << "RECEIVED" << "\n";
    for (const auto& e : entries) {
        std::string result = e.outcome == "ok" ? std::to_string(e.status) : e.outcome;
        // The destination is joined into one string first, because setw would pad only its first
        // piece. Longer text is not cut; it pushes the later columns right.
        std::cout << std::left << std::setw(22) << utc_time(e.time_ms) << std::setw(6) << e.method << std::setw(48)
                  << (e.scheme + "://" + e.host + e.path) << std::setw(26) << e.feature << std::setw(14) << result
                  << std::right << std::setw(10) << e.bytes_sent << std::setw(12) << e.bytes_received << "\n";
    }
    return 0;
}

}  // namespace

KELVRA_SUBCOMMAND("egress", "egress [--json]", "list every request that left this machine", {{"--json"}, {}}, run_egress,
                  "Lists every request Kelvra sent to another machine (the last 1000): when, where\n"
                  "to, which feature asked, and how many bytes went out and came back. Contents\n"
                  "(questions, document text, tokens) are never recorded.\n");
