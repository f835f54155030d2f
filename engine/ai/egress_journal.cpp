#include "ai/egress_journal.h"

#include <sqlite3.h>

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "core/log.h"
#include "storage/sqlite_util.h"

namespace kelvra::ai {

nlohmann::json to_json(const EgressEntry& e) {
    return nlohmann::json{{"time", e.time_ms},          {"method", e.method},   {"scheme", e.scheme},
                          {"host", e.host},             {"path", e.path},       {"feature", e.feature},
                          {"status", e.status},         {"outcome", e.outcome}, {"bytesSent", e.bytes_sent},
                          {"bytesReceived", e.bytes_received}};
}

namespace {

struct Db {
    sqlite3* db = nullptr;
    explicit Db(const std::filesystem::path& file) {
        storage::sql::preparePrivateFile(file);  // 0600 like every database of ours
        int rc = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        if (rc != SQLITE_OK) fail();
        sqlite3_busy_timeout(db, 5000);
        exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
             "CREATE TABLE IF NOT EXISTS egress_journal ("
             " seq INTEGER PRIMARY KEY AUTOINCREMENT, time INTEGER NOT NULL, method TEXT NOT NULL,"
             " scheme TEXT NOT NULL, host TEXT NOT NULL, path TEXT NOT NULL, feature TEXT NOT NULL,"
             " status INTEGER NOT NULL, outcome TEXT NOT NULL, bytes_sent INTEGER NOT NULL,"
             " bytes_received INTEGER NOT NULL)");
    }
    ~Db() { sqlite3_close(db); }
    [[noreturn]] void fail() const {
        throw std::runtime_error(std::string("egress journal: ") + (db ? sqlite3_errmsg(db) : "cannot open"));
    }
    void exec(const char* sql) {
        char* err = nullptr;
        if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
            std::string msg = err ? err : "unknown";
            sqlite3_free(err);
            throw std::runtime_error("egress journal: " + msg);
        }
    }
};

struct Stmt {
    sqlite3_stmt* s = nullptr;
    Stmt(Db& db, const char* sql) {
        if (sqlite3_prepare_v2(db.db, sql, -1, &s, nullptr) != SQLITE_OK) db.fail();
    }
    ~Stmt() { sqlite3_finalize(s); }
    void text(int i, const std::string& v) {
        sqlite3_bind_text(s, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    }
    void integer(int i, std::int64_t v) { sqlite3_bind_int64(s, i, v); }
    std::string column_text(int i) const {
        auto p = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
        return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(s, i))) : std::string();
    }
};

}  // namespace

EgressJournal::EgressJournal(std::filesystem::path database, std::size_t capacity)
    : database_(std::move(database)), capacity_(capacity) {}

void EgressJournal::record(const EgressEntry& e) {
    std::lock_guard lock(mutex_);
    try {
        Db db(database_);
        db.exec("BEGIN IMMEDIATE");
        {
            Stmt ins(db,
                     "INSERT INTO egress_journal (time, method, scheme, host, path, feature, status, outcome,"
                     " bytes_sent, bytes_received) VALUES (?,?,?,?,?,?,?,?,?,?)");
            ins.integer(1, e.time_ms);
            ins.text(2, e.method);
            ins.text(3, e.scheme);
            ins.text(4, e.host);
            ins.text(5, e.path);
            ins.text(6, e.feature);
            ins.integer(7, e.status);
            ins.text(8, e.outcome);
            ins.integer(9, static_cast<std::int64_t>(e.bytes_sent));
            ins.integer(10, static_cast<std::int64_t>(e.bytes_received));
            if (sqlite3_step(ins.s) != SQLITE_DONE) db.fail();
            Stmt trim(db, "DELETE FROM egress_journal WHERE seq <= (SELECT MAX(seq) FROM egress_journal) - ?");
            trim.integer(1, static_cast<std::int64_t>(capacity_));
            if (sqlite3_step(trim.s) != SQLITE_DONE) db.fail();
        }
        db.exec("COMMIT");
    } catch (const std::exception& ex) {
        core::log_warn("egress", std::string("Failed to record a request: ") + ex.what());
    }
}

std::vector<EgressEntry> EgressJournal::entries() const {
    std::lock_guard lock(mutex_);
    std::vector<EgressEntry> out;
    try {
        Db db(database_);
        Stmt q(db,
               "SELECT time, method, scheme, host, path, feature, status, outcome, bytes_sent, bytes_received"
               " FROM egress_journal ORDER BY seq");
        while (sqlite3_step(q.s) == SQLITE_ROW) {
            EgressEntry e;
            e.time_ms = sqlite3_column_int64(q.s, 0);
            e.method = q.column_text(1);
            e.scheme = q.column_text(2);
            e.host = q.column_text(3);
            e.path = q.column_text(4);
            e.feature = q.column_text(5);
            e.status = sqlite3_column_int(q.s, 6);
            e.outcome = q.column_text(7);
            e.bytes_sent = static_cast<std::uint64_t>(sqlite3_column_int64(q.s, 8));
            e.bytes_received = static_cast<std::uint64_t>(sqlite3_column_int64(q.s, 9));
            out.push_back(std::move(e));
        }
    } catch (const std::exception& ex) {
        core::log_warn("egress", std::string("Failed to read the journal: ") + ex.what());
    }
    return out;
}

void EgressJournal::clear() {
    std::lock_guard lock(mutex_);
    try {
        Db db(database_);
        db.exec("DELETE FROM egress_journal");
    } catch (const std::exception& ex) {
        core::log_warn("egress", std::string("Failed to clear the journal: ") + ex.what());
    }
}

}  // namespace kelvra::ai
