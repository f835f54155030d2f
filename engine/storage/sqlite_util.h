#pragma once
// Thin RAII helpers over the SQLite C API, shared by the storage classes. Every value reaches
// SQL as a bound parameter; only compiled-in names are ever spliced into statement text.
#include <cstdint>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;
struct sqlite3_blob;

namespace kelvra::storage::sql {

class Error : public std::runtime_error {
public:
    Error(int code, const std::string& message) : std::runtime_error(message), code_(code) {}
    int code() const { return code_; }
    bool busy() const;  // SQLITE_BUSY or SQLITE_LOCKED

private:
    int code_;
};

enum class Access { ReadWrite, ReadOnly };

// Creates `file` 0600 unless it exists, and takes any group or other permission off it and off
// the -wal, -shm and -journal companions that exist. SQLite gives the companions it creates the
// main file's mode, so they come out 0600 too. The process umask is never touched: it is
// process-wide, and other threads open and create files at the same time. Call it before
// sqlite3_open_v2 of a file that may not exist yet.
void prepare_private_file(const std::filesystem::path& file);

// One connection. ReadWrite creates the file (and its -wal/-shm/-journal) 0600 when missing;
// ReadOnly never creates it.
class Connection {
public:
    Connection() = default;
    // `busy_ms`: how long a statement waits for another connection's lock.
    Connection(const std::filesystem::path& file, int busy_ms, Access access = Access::ReadWrite);
    ~Connection();
    Connection(Connection&& other) noexcept : db_(other.db_) { other.db_ = nullptr; }
    Connection& operator=(Connection&& other) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    sqlite3* get() const { return db_; }
    explicit operator bool() const { return db_ != nullptr; }
    void close();
    void exec(const std::string& sql);
    void set_busy_timeout(int ms);
    [[noreturn]] void fail(int code, std::string_view what) const;
    std::int64_t pragma_int(const char* pragma);  // "user_version"

private:
    sqlite3* db_ = nullptr;
};

class Statement {
public:
    Statement(const Connection& c, std::string_view sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(int i, std::string_view text);
    Statement& bind(int i, std::int64_t v);
    Statement& bind(int i, double v);
    Statement& bind_null(int i);
    // A BLOB of `n` zero bytes, written without allocating them; filled afterwards through Blob.
    Statement& bind_zero_blob(int i, std::uint64_t n);
    // true: a row is ready; false: done.
    bool step();
    void run() {
        while (step()) {
        }
    }
    void reset();

    bool is_null(int col) const;
    int type(int col) const;  // SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, ...
    std::int64_t integer(int col) const;
    double real(int col) const;
    std::string text(int col) const;
    std::string_view text_view(int col) const;  // valid until the next step

    sqlite3_stmt* get() const { return stmt_; }

private:
    const Connection& c_;
    sqlite3_stmt* stmt_ = nullptr;
};

// One BLOB value opened for reading or writing in place (incremental I/O): only the pages that
// hold the requested range are touched, and the value never has to be in memory whole. The row
// must not change while the handle is open.
class Blob {
public:
    Blob(const Connection& c, const std::string& table, const char* column, std::int64_t rowid, bool write);
    ~Blob();
    Blob(const Blob&) = delete;
    Blob& operator=(const Blob&) = delete;

    std::uint64_t size() const;
    void read(std::span<std::uint8_t> out, std::uint64_t offset);
    void write(std::span<const std::uint8_t> bytes, std::uint64_t offset);

private:
    const Connection& c_;
    sqlite3_blob* blob_ = nullptr;
};

// "name" with embedded quotes doubled; only for compiled-in identifiers.
std::string quote_ident(std::string_view name);

// Removes a database file and its -wal, -shm and -journal companions; returns whether the main
// file existed.
bool remove_database_files(const std::filesystem::path& file);

}  // namespace kelvra::storage::sql
