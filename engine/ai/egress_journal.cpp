/*
 * Keeps a bounded log of outbound requests in an SQLite table. Every operation takes the object's
 * mutex, opens its own connection through open_journal, which creates the table if needed, and
 * drops the connection at the end. record inserts a row and trims the oldest ones in one
 * transaction, entries reads them back in order, and clear empties the table. Standard exceptions
 * are logged instead of reaching the caller.
 */
#include "ai/egress_journal.h"

#include <sqlite3.h>

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "core/log.h"
#include "storage/sqlite_util.h"

namespace kelvra::ai {

nlohmann::json to_json(const EgressEntry& e) {
    nlohmann::json j{{"time", e.time_ms},          {"method", e.method},   {"scheme", e.scheme},
                          {"host", e.host},             {"path", e.path},       {"feature", e.feature},
                          {"status", e.status},         {"outcome", e.outcome}, {"bytesSent", e.bytes_sent},
                          {"bytesReceived", e.bytes_received}};
    // Row numbers start at 1, so 0 marks an entry that was not recorded and the key is left out.
    if (e.id > 0) j["id"] = e.id;
    return j;
}

namespace {

constexpr int kBusyMs = 5000;

// A connection of its own per call (0600 like every database of ours), the table made on first use.
storage::sql::Connection open_journal(const std::filesystem::path& file) {
    storage::sql::Connection db(file, kBusyMs);
    // The table is checked on every open because the file may have been deleted since the last
    // call. In WAL mode with NORMAL sync a power cut can lose the latest commits but does not
    // corrupt the database.
    db.exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
            "CREATE TABLE IF NOT EXISTS egress_journal ("
            " seq INTEGER PRIMARY KEY AUTOINCREMENT, time INTEGER NOT NULL, method TEXT NOT NULL,"
            " scheme TEXT NOT NULL, host TEXT NOT NULL, path TEXT NOT NULL, feature TEXT NOT NULL,"
            " status INTEGER NOT NULL, outcome TEXT NOT NULL, bytes_sent INTEGER NOT NULL,"
            " bytes_received INTEGER NOT NULL)");
    return db;
}

}  // namespace

EgressJournal::EgressJournal(std::filesystem::path database, std::size_t capacity)
    : database_(std::move(database)), capacity_(capacity) {}

std::int64_t EgressJournal::record(const EgressEntry& e) {
    std::lock_guard lock(mutex_);
    try {
        auto db = open_journal(database_);
        std::int64_t id = 0;
        // Takes the write lock up front, so no other connection can write between the insert and
        // the trim. If a statement throws, COMMIT is not reached and the new row is not kept.
        db.exec("BEGIN IMMEDIATE");
        {
            storage::sql::Statement(db,
                                    "INSERT INTO egress_journal (time, method, scheme, host, path, feature, status,"
                                    " outcome, bytes_sent, bytes_received) VALUES (?,?,?,?,?,?,?,?,?,?)")
                .bind(1, e.time_ms)
                .bind(2, e.method)
                .bind(3, e.scheme)
                .bind(4, e.host)
                .bind(5, e.path)
                .bind(6, e.feature)
                .bind(7, std::int64_t{e.status})
                .bind(8, e.outcome)
                .bind(9, static_cast<std::int64_t>(e.bytes_sent))
                .bind(10, static_cast<std::int64_t>(e.bytes_received))
                .run();
            // `seq` is the rowid, and this connection belongs to this call alone, so the value is
            // the row just inserted.
            id = sqlite3_last_insert_rowid(db.get());
            // With a capacity of 1000 and a newest seq of 1001, rows up to 1 go and 2 to 1001
            // stay. Below capacity the bound is 0 or less and matches nothing.
            storage::sql::Statement(db, "DELETE FROM egress_journal WHERE seq <= (SELECT MAX(seq) FROM egress_journal) - ?")
                .bind(1, static_cast<std::int64_t>(capacity_))
                .run();
        }
        db.exec("COMMIT");
        return id;
    } catch (const std::exception& ex) {
        core::log_warn("egress", std::string("Failed to record a request: ") + ex.what());
    }
    return 0;
}

std::vector<EgressEntry> EgressJournal::entries() const {
    std::lock_guard lock(mutex_);
    std::vector<EgressEntry> out;
    try {
        auto db = open_journal(database_);
        storage::sql::Statement q(db,
                                  "SELECT seq, time, method, scheme, host, path, feature, status, outcome, bytes_sent,"
                                  " bytes_received FROM egress_journal ORDER BY seq");
        while (q.step()) {
            EgressEntry e;
            e.id = q.integer(0);
            e.time_ms = q.integer(1);
            e.method = q.text(2);
            e.scheme = q.text(3);
            e.host = q.text(4);
            e.path = q.text(5);
            e.feature = q.text(6);
            e.status = static_cast<int>(q.integer(7));
            e.outcome = q.text(8);
            e.bytes_sent = static_cast<std::uint64_t>(q.integer(9));
            e.bytes_received = static_cast<std::uint64_t>(q.integer(10));
            out.push_back(std::move(e));
        }
    } catch (const std::exception& ex) {
        // Rows read before the failure stay in `out` and are still returned.
        core::log_warn("egress", std::string("Failed to read the journal: ") + ex.what());
    }
    return out;
}

void EgressJournal::clear() {
    std::lock_guard lock(mutex_);
    try {
        // Deleting the rows does not reset the AUTOINCREMENT counter, so ids keep rising after a
        // clear and are not reused within the same file.
        open_journal(database_).exec("DELETE FROM egress_journal");
    } catch (const std::exception& ex) {
        core::log_warn("egress", std::string("Failed to clear the journal: ") + ex.what());
    }
}

}  // namespace kelvra::ai
