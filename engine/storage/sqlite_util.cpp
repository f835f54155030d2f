/*
 * Wraps SQLite connections, statements and incremental blobs in objects that release their
 * handles, and reports failures as Error with SQLite's code and message. A Connection opens the
 * file, after making it private when it is opened for writing; a Statement is then prepared on it,
 * bound, stepped and read column by column. Statement and Blob keep a reference to their
 * Connection for error reports, so that object must outlive them and stay in place.
 */
#include "storage/sqlite_util.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace kelvra::storage::sql {

bool Error::busy() const {
    // Extended result codes keep the primary code in the low byte: SQLITE_BUSY_SNAPSHOT is 517,
    // and 517 & 0xff is 5, SQLITE_BUSY.
    int primary = code_ & 0xff;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

void prepare_private_file(const std::filesystem::path& file) {
    // Never through a descriptor: closing any descriptor of a database file drops every lock
    // SQLite holds on it in this process. mknod creates the file without opening it.
    if (::mknod(file.c_str(), S_IFREG | 0600, 0) != 0 && errno != EEXIST)
        throw Error(SQLITE_CANTOPEN, "cannot create " + file.string() + ": " + std::strerror(errno));
    // Files made earlier (by an older release, or by SQLite itself under a permissive umask).
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        const std::string path = file.string() + suffix;
        struct stat st {};
        // A companion that does not exist, or a file with no group or other bits, needs no change.
        if (::stat(path.c_str(), &st) != 0 || (st.st_mode & 077) == 0) continue;
        // Keeps the owner's bits and drops the rest, so 0644 becomes 0600. ENOENT is accepted
        // because another connection can delete a companion between stat and chmod.
        if (::chmod(path.c_str(), st.st_mode & 0700) != 0 && errno != ENOENT)
            throw Error(SQLITE_PERM, "cannot make " + path + " private: " + std::strerror(errno));
    }
}

Connection::Connection(const std::filesystem::path& file, int busy_ms, Access access) {
    // SQLite takes no mutex for this connection, so two threads must not use it, or its statements
    // and blobs, at the same time.
    int flags = SQLITE_OPEN_NOMUTEX;
    if (access == Access::ReadWrite) {
        prepare_private_file(file);
        flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    } else {
        flags |= SQLITE_OPEN_READONLY;
    }
    int rc = sqlite3_open_v2(file.c_str(), &db_, flags, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open usually still sets db_, which holds the message and has to be closed. The
        // text is copied before the close, and the close happens here because a throwing
        // constructor never runs the destructor.
        std::string msg = db_ ? sqlite3_errmsg(db_) : "cannot open database";
        sqlite3_close(db_);
        db_ = nullptr;
        throw Error(rc, msg);
    }
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, busy_ms);
}

Connection::~Connection() { close(); }

Connection& Connection::operator=(Connection&& other) noexcept {
    // Without this test a self-move would close the handle it is about to keep.
    if (this != &other) {
        close();
        db_ = other.db_;
        other.db_ = nullptr;
    }
    return *this;
}

void Connection::close() {
    // sqlite3_close_v2 accepts statements and blobs that are still open and frees the connection
    // when the last of them is gone. Clearing db_ makes a second close harmless.
    if (db_) sqlite3_close_v2(db_);
    db_ = nullptr;
}

// sqlite3_errmsg describes the latest call on the connection, so call this right after the failing
// one, before anything else uses the connection.
void Connection::fail(int code, std::string_view what) const {
    std::string msg(what);
    if (db_) msg += std::string(": ") + sqlite3_errmsg(db_);
    throw Error(code, msg);
}

void Connection::exec(const std::string& sql) {
    char* err = nullptr;
    int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
        std::string msg = err ? err : sqlite3_errstr(rc);
        sqlite3_free(err);
        throw Error(rc, msg);
    }
}

void Connection::set_busy_timeout(int ms) { sqlite3_busy_timeout(db_, ms); }

std::int64_t Connection::pragma_int(const char* pragma) {
    Statement s(*this, std::string("PRAGMA ") + pragma);
    return s.step() ? s.integer(0) : 0;
}

Statement::Statement(const Connection& c, std::string_view sql) : c_(c) {
    if (!c.get()) throw Error(SQLITE_MISUSE, "database connection is closed");
    // The length is passed, so the view needs no terminating zero. Only the first statement in
    // `sql` is compiled; use exec for several.
    int rc = sqlite3_prepare_v2(c.get(), sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr);
    if (rc != SQLITE_OK) c.fail(rc, "prepare");
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

Statement& Statement::bind(int i, std::string_view text) {
    // Indexes start at 1. A null pointer would bind SQL NULL, so a default-made view is replaced
    // by "" to stay an empty text. SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's
    // buffer may go away before step.
    sqlite3_bind_text64(stmt_, i, text.data() ? text.data() : "", text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    return *this;
}
Statement& Statement::bind(int i, std::int64_t v) {
    sqlite3_bind_int64(stmt_, i, v);
    return *this;
}
Statement& Statement::bind(int i, double v) {
    sqlite3_bind_double(stmt_, i, v);
    return *this;
}
Statement& Statement::bind_null(int i) {
    sqlite3_bind_null(stmt_, i);
    return *this;
}

Statement& Statement::bind_zero_blob(int i, std::uint64_t n) {
    int rc = sqlite3_bind_zeroblob64(stmt_, i, n);
    if (rc != SQLITE_OK) c_.fail(rc, "bind");  // SQLITE_TOOBIG past the length limit
    return *this;
}

bool Statement::step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    c_.fail(rc, "step");
}

void Statement::reset() {
    sqlite3_reset(stmt_);
    // sqlite3_reset keeps the old bindings; clearing them makes a parameter that is not bound
    // again NULL instead of a value from the previous run.
    sqlite3_clear_bindings(stmt_);
}

bool Statement::is_null(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }
int Statement::type(int col) const { return sqlite3_column_type(stmt_, col); }
std::int64_t Statement::integer(int col) const { return sqlite3_column_int64(stmt_, col); }
double Statement::real(int col) const { return sqlite3_column_double(stmt_, col); }
std::string Statement::text(int col) const { return std::string(text_view(col)); }
std::string_view Statement::text_view(int col) const {
    // The text is fetched before its length because the fetch can convert the value and change its
    // size. SQL NULL gives an empty view, the same as an empty text; is_null tells them apart.
    auto p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
    return p ? std::string_view(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col))) : std::string_view();
}

Blob::Blob(const Connection& c, const std::string& table, const char* column, std::int64_t rowid, bool write) : c_(c) {
    if (!c.get()) throw Error(SQLITE_MISUSE, "database connection is closed");
    int rc = sqlite3_blob_open(c.get(), "main", table.c_str(), column, rowid, write ? 1 : 0, &blob_);
    if (rc != SQLITE_OK) {
        sqlite3_blob_close(blob_);  // the handle is set even on failure
        blob_ = nullptr;
        c.fail(rc, "blob open");
    }
}

Blob::~Blob() { sqlite3_blob_close(blob_); }

std::uint64_t Blob::size() const { return static_cast<std::uint64_t>(sqlite3_blob_bytes(blob_)); }

// The blob calls take int lengths and offsets; a SQLite value is below 2 GiB in any case.
void Blob::read(std::span<std::uint8_t> out, std::uint64_t offset) {
    // An empty span may have a null data pointer, so it returns before the call.
    if (out.empty()) return;
    int rc = sqlite3_blob_read(blob_, out.data(), static_cast<int>(out.size()), static_cast<int>(offset));
    if (rc != SQLITE_OK) c_.fail(rc, "blob read");
}

// Overwrites bytes in place and cannot grow the value: a range past its end throws. The size is
// fixed beforehand, for instance with bind_zero_blob.
void Blob::write(std::span<const std::uint8_t> bytes, std::uint64_t offset) {
    if (bytes.empty()) return;
    int rc = sqlite3_blob_write(blob_, bytes.data(), static_cast<int>(bytes.size()), static_cast<int>(offset));
    if (rc != SQLITE_OK) c_.fail(rc, "blob write");
}

std::string quote_ident(std::string_view name) {
    std::string out = "\"";
    for (char c : name) {
        // A quote inside the name is doubled: a"b becomes "a""b".
        if (c == '"') out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

bool remove_database_files(const std::filesystem::path& file) {
    std::error_code ec;
    bool existed = std::filesystem::remove(file, ec);
    // The companions go too: a journal left behind could be applied to a new database made under
    // the same name.
    for (const char* suffix : {"-wal", "-shm", "-journal"}) std::filesystem::remove(file.string() + suffix, ec);
    return existed;
}

}  // namespace kelvra::storage::sql
