#pragma once
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

namespace kelvra::ai {

// One outbound request as the user may inspect it. Never bodies, tokens, queries or document
// text: only where it went, who asked, and how much travelled.
struct EgressEntry {
    std::int64_t time_ms = 0;  // when it started, ms since the epoch
    std::string method;
    std::string scheme;
    std::string host;     // with the port when one is given
    std::string path;     // without the query
    std::string feature;  // the part of Kelvra that asked ("ai.chat", "models.provider-list")
    int status = 0;       // HTTP status, 0 when no response arrived
    std::string outcome;  // "ok" (a response arrived), "failed" or "cancelled"
    std::uint64_t bytes_sent = 0;
    std::uint64_t bytes_received = 0;
    std::int64_t id = 0;  // the journal's number for it, 0 until recorded
};

// `id` only once recorded.
nlohmann::json to_json(const EgressEntry& e);

// The last `capacity` outbound requests, in the table "egress_journal" of its own database
// file (the engine uses "egress-journal.sqlite" in the data directory). Its own file, because the
// data wipe deletes every database file but keeps local-storage.sqlite (it only empties the
// key-value table), and a key-value entry would travel to the view with every copy of local
// storage. Each call opens the file afresh and keeps no connection, so the wipe can delete it.
class EgressJournal {
public:
    static constexpr std::size_t kDefaultCapacity = 1000;
    static constexpr const char* kFileName = "egress-journal.sqlite";

    explicit EgressJournal(std::filesystem::path database, std::size_t capacity = kDefaultCapacity);

    // Records the entry and returns its id. Failures are logged and swallowed (the id is 0):
    // the journal never breaks a request.
    std::int64_t record(const EgressEntry& entry);
    std::vector<EgressEntry> entries() const;  // oldest first
    void clear();

    const std::filesystem::path& database() const { return database_; }

private:
    std::filesystem::path database_;
    std::size_t capacity_;
    mutable std::mutex mutex_;
};

}  // namespace kelvra::ai
