#include "storage/kv_store.h"

#include <sqlite3.h>

#include <stdexcept>

#include "storage/sqlite_util.h"

namespace kelvra::storage {

namespace {
struct Statement {
    sqlite3_stmt* stmt = nullptr;
    Statement(sqlite3* db, const char* sql) {
        if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string("kv: ") + sqlite3_errmsg(db));
    }
    ~Statement() { sqlite3_finalize(stmt); }
    void bind(int i, const std::string& s) {
        sqlite3_bind_text(stmt, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
    }
    std::string column(int i) const {
        auto p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
        return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt, i))) : std::string();
    }
};

void exec(sqlite3* db, const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
        std::string msg = err ? err : "unknown";
        sqlite3_free(err);
        throw std::runtime_error("kv: " + msg);
    }
}

void step_done(sqlite3* db, Statement& s) {
    if (sqlite3_step(s.stmt) != SQLITE_DONE) throw std::runtime_error(std::string("kv: ") + sqlite3_errmsg(db));
}
}  // namespace

KvStore::KvStore(const std::filesystem::path& file) {
    sql::preparePrivateFile(file);  // 0600, and so are its -wal and -shm
    int rc = sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        std::string msg = db_ ? sqlite3_errmsg(db_) : "cannot open";
        sqlite3_close(db_);
        throw std::runtime_error("kv: " + msg);
    }
    sqlite3_busy_timeout(db_, 5000);
    // Two processes opening a new file at once: switching to WAL needs the file to itself, and
    // SQLite answers "locked" at once (without waiting) when waiting could deadlock, so the
    // switch is tried again for a bounded time. The table is created in an IMMEDIATE
    // transaction, which takes the write lock through the busy handler.
    for (int attempt = 0;; ++attempt) {
        char* err = nullptr;
        int rc = sqlite3_exec(db_, "PRAGMA journal_mode=WAL", nullptr, nullptr, &err);
        sqlite3_free(err);
        if (rc == SQLITE_OK) break;
        if ((rc != SQLITE_BUSY && rc != SQLITE_LOCKED) || attempt >= 250) {
            std::string msg = sqlite3_errmsg(db_);
            sqlite3_close(db_);
            throw std::runtime_error("kv: " + msg);
        }
        sqlite3_sleep(20);
    }
    try {
        exec(db_, "PRAGMA synchronous=NORMAL; PRAGMA secure_delete=ON;"
                  "BEGIN IMMEDIATE; CREATE TABLE IF NOT EXISTS kv (key TEXT PRIMARY KEY, value TEXT NOT NULL); COMMIT;");
    } catch (...) {
        sqlite3_close(db_);
        throw;
    }
}

KvStore::~KvStore() { sqlite3_close(db_); }

std::optional<std::string> KvStore::get(const std::string& key) const {
    std::lock_guard lock(mutex_);
    Statement s(db_, "SELECT value FROM kv WHERE key = ?");
    s.bind(1, key);
    if (sqlite3_step(s.stmt) == SQLITE_ROW) return s.column(0);
    return std::nullopt;
}

void KvStore::set(const std::string& key, const std::string& value) {
    std::lock_guard lock(mutex_);
    Statement s(db_, "INSERT INTO kv (key, value) VALUES (?, ?) ON CONFLICT(key) DO UPDATE SET value = excluded.value");
    s.bind(1, key);
    s.bind(2, value);
    step_done(db_, s);
}

void KvStore::remove(const std::string& key) {
    std::lock_guard lock(mutex_);
    Statement s(db_, "DELETE FROM kv WHERE key = ?");
    s.bind(1, key);
    step_done(db_, s);
}

std::map<std::string, std::string> KvStore::all() const {
    std::lock_guard lock(mutex_);
    Statement s(db_, "SELECT key, value FROM kv");
    std::map<std::string, std::string> out;
    while (sqlite3_step(s.stmt) == SQLITE_ROW) out.emplace(s.column(0), s.column(1));
    return out;
}

std::size_t KvStore::count() const {
    std::lock_guard lock(mutex_);
    Statement s(db_, "SELECT count(*) FROM kv");
    sqlite3_step(s.stmt);
    return static_cast<std::size_t>(sqlite3_column_int64(s.stmt, 0));
}

std::size_t KvStore::clear() {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    {
        Statement s(db_, "SELECT count(*) FROM kv");
        sqlite3_step(s.stmt);
        n = static_cast<std::size_t>(sqlite3_column_int64(s.stmt, 0));
    }
    exec(db_, "DELETE FROM kv");
    // secure_delete zeroes the freed content; VACUUM rebuilds the file and the checkpoint empties
    // the write-ahead log, which still holds older copies of the pages.
    exec(db_, "VACUUM");
    exec(db_, "PRAGMA wal_checkpoint(TRUNCATE)");
    return n;
}

}  // namespace kelvra::storage
