#include "storage/kv_store.h"

#include <sqlite3.h>

#include "storage/sqlite_util.h"

namespace kelvra::storage {

namespace {
constexpr int kBusyMs = 5000;
// Switching a new file to WAL needs it to itself; see the constructor.
constexpr int kWalAttempts = 250;
constexpr int kWalRetryMs = 20;

std::size_t count_rows(const sql::Connection& db) {
    sql::Statement s(db, "SELECT count(*) FROM kv");
    return s.step() ? static_cast<std::size_t>(s.integer(0)) : 0;
}
}  // namespace

KvStore::KvStore(const std::filesystem::path& file) : db_(file, kBusyMs) {  // 0600, and so are its -wal and -shm
    // Two processes opening a new file at once: switching to WAL needs the file to itself, and
    // SQLite answers "locked" at once (without waiting) when waiting could deadlock, so the
    // switch is tried again for a bounded time. The table is created in an IMMEDIATE
    // transaction, which takes the write lock through the busy handler.
    for (int attempt = 0;; ++attempt) {
        try {
            db_.exec("PRAGMA journal_mode=WAL");
            break;
        } catch (const sql::Error& e) {
            if (!e.busy() || attempt >= kWalAttempts) throw;
        }
        sqlite3_sleep(kWalRetryMs);
    }
    db_.exec("PRAGMA synchronous=NORMAL; PRAGMA secure_delete=ON;"
             "BEGIN IMMEDIATE; CREATE TABLE IF NOT EXISTS kv (key TEXT PRIMARY KEY, value TEXT NOT NULL); COMMIT;");
}

KvStore::~KvStore() = default;

std::optional<std::string> KvStore::get(const std::string& key) const {
    std::lock_guard lock(mutex_);
    sql::Statement s(db_, "SELECT value FROM kv WHERE key = ?");
    s.bind(1, key);
    if (s.step()) return s.text(0);
    return std::nullopt;
}

void KvStore::set(const std::string& key, const std::string& value) {
    std::lock_guard lock(mutex_);
    sql::Statement(db_, "INSERT INTO kv (key, value) VALUES (?, ?) ON CONFLICT(key) DO UPDATE SET value = excluded.value")
        .bind(1, key)
        .bind(2, value)
        .run();
}

void KvStore::remove(const std::string& key) {
    std::lock_guard lock(mutex_);
    sql::Statement(db_, "DELETE FROM kv WHERE key = ?").bind(1, key).run();
}

std::map<std::string, std::string> KvStore::all() const {
    std::lock_guard lock(mutex_);
    sql::Statement s(db_, "SELECT key, value FROM kv");
    std::map<std::string, std::string> out;
    while (s.step()) out.emplace(s.text(0), s.text(1));
    return out;
}

std::size_t KvStore::count() const {
    std::lock_guard lock(mutex_);
    return count_rows(db_);
}

std::size_t KvStore::clear() {
    std::lock_guard lock(mutex_);
    const std::size_t n = count_rows(db_);
    db_.exec("DELETE FROM kv");
    // secure_delete zeroes the freed content; VACUUM rebuilds the file and the checkpoint empties
    // the write-ahead log, which still holds older copies of the pages.
    db_.exec("VACUUM");
    db_.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    return n;
}

}  // namespace kelvra::storage
