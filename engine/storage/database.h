#pragma once
// Kelvra's named databases on SQLite. Each database is one file "<name>.sqlite" in the data
// directory with its version in PRAGMA user_version. Each object store is a table: the key column(s),
// one column per index key-path element (a UNIQUE index where the index is unique), the record as
// JSON text and the record's bytes. A record reads back exactly as written (an auto-increment key
// is written into the record's key field, as the record's owner expects). Its binary values (see
// record_bytes.h) are kept as one BLOB in a table of their own, the text holding null in their
// places; records of the
// earlier layout, which held bytes as arrays of numbers in the text, read with their envelopes'
// bytes as binary values and move to the new layout when next written. Records whose key or index
// value is not a number or text are stored but not indexed by that index.
//
// A Database is one connection; its operations are serialised by a mutex, so a connection is only
// ever used by one thread at a time. Store and index names reach SQL only from the compiled-in
// schema; every value is a bound parameter.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "storage/sqlite_util.h"

namespace kelvra::storage {

struct IndexSchema {
    std::string name;
    std::vector<std::string> keyPath;  // one field, or several for a compound index
    bool unique = false;
};

struct StoreSchema {
    std::string name;
    std::vector<std::string> keyPath;  // one field, or several for a compound key
    bool autoIncrement = false;
    std::vector<IndexSchema> indexes;
};

// What an upgrade step sees and may change. Every change happens inside the upgrade's
// transaction; a failure leaves the database as it was.
class SchemaEditor {
public:
    virtual ~SchemaEditor() = default;
    virtual bool hasStore(std::string_view store) const = 0;
    virtual bool hasIndex(std::string_view store, std::string_view index) const = 0;
    // Creates the store with all of its indexes.
    virtual void createStore(const StoreSchema& store) = 0;
    virtual void deleteStore(std::string_view store) = 0;
    // Adds an index to an existing store, indexing the records it already holds.
    virtual void createIndex(std::string_view store, const IndexSchema& index) = 0;
};

using UpgradeStep = std::function<void(SchemaEditor& db, int oldVersion, int newVersion)>;

struct DatabaseSchema {
    std::string name;  // "pdf-ai"; the file is "<name>.sqlite"
    int version = 1;
    std::vector<StoreSchema> stores;
    // Empty: create each store (with its indexes) that is missing, and each missing index.
    UpgradeStep upgrade;

    std::string fileName() const { return name + ".sqlite"; }
};

// A write that breaks a key or unique-index constraint (add of an existing key, a second record
// with the same unique index value).
class ConstraintError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Opening with a version lower than the stored one.
class VersionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct OpenOptions {
    // How long a statement waits for another connection's lock.
    int busy_timeout_ms = 5000;
    // Called once when an upgrade cannot get the database within busy_timeout_ms because another
    // connection holds it; the open then waits up to blocked_wait_ms more before failing.
    std::function<void()> onBlocked;
    int blocked_wait_ms = 60000;
};

class Database;

// Operations on one object store of an open database. Cheap to copy; valid while its Database is.
class ObjectStore {
public:
    // Inserts; fails with ConstraintError when the key exists. Returns the key.
    nlohmann::json add(nlohmann::json record);
    // Inserts or replaces the record with the same key. Returns the key.
    nlohmann::json put(nlohmann::json record);
    std::optional<nlohmann::json> get(const nlohmann::json& key);
    // All records in key order (at most `limit`, 0 = all).
    std::vector<nlohmann::json> getAll(std::size_t limit = 0);
    std::vector<nlohmann::json> getAllKeys();
    void remove(const nlohmann::json& key);
    // Removes every record; returns how many there were.
    std::size_t clear();
    std::size_t count();

    struct IndexQuery {
        std::optional<nlohmann::json> key;  // none: every indexed record
        bool descending = false;
        std::size_t limit = 0;  // 0 = all
    };
    // Records in index order (then key order).
    std::vector<nlohmann::json> getAllByIndex(std::string_view index, const IndexQuery& query);
    std::vector<nlohmann::json> getAllByIndex(std::string_view index, const nlohmann::json& key) {
        return getAllByIndex(index, IndexQuery{key});
    }
    std::optional<nlohmann::json> getByIndex(std::string_view index, const nlohmann::json& key);
    std::size_t countByIndex(std::string_view index, const nlohmann::json& key);
    // Removes the records whose index value equals `key`; returns how many.
    std::size_t removeByIndex(std::string_view index, const nlohmann::json& key);

    // Selected top-level fields of every record (without reading whole records) and the length
    // in characters of each record's JSON text, bytes written as arrays of numbers; for accounting
    // over large records.
    struct Digest {
        nlohmann::json fields;  // an object holding the fields present
        std::size_t jsonLength;
    };
    std::vector<Digest> digest(const std::vector<std::string>& fields);
    // Selected top-level fields of the record with `key`, without reading the rest of it (an
    // object holding the fields present); nullopt when there is no such record.
    std::optional<nlohmann::json> get_fields(const nlohmann::json& key, const std::vector<std::string>& fields);
    // The same for the records whose index value equals `key`, in key order.
    std::vector<Digest> digest_by_index(std::string_view index, const nlohmann::json& key,
                                      const std::vector<std::string>& fields);

    const StoreSchema& schema() const;

private:
    friend class Database;
    ObjectStore(Database& db, std::size_t store) : db_(&db), store_(store) {}
    nlohmann::json write(nlohmann::json record, bool replace);  // put when `replace`, else add
    // `columns`: index columns that must equal `values`; null for every record.
    std::vector<Digest> digest_where(const std::vector<std::string>& fields, const std::vector<std::string>* columns,
                                     const std::vector<nlohmann::json>& values);
    Database* db_;
    std::size_t store_;
};

class Database {
public:
    // Opens (creating, or upgrading with the schema's step) `dir / schema.fileName()`.
    static std::shared_ptr<Database> open(const std::filesystem::path& dir, const DatabaseSchema& schema,
                                          const OpenOptions& options = {});
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    const std::string& name() const { return name_; }
    int version() const { return version_; }
    const std::filesystem::path& file() const { return file_; }
    bool hasStore(std::string_view store) const;
    bool hasIndex(std::string_view store, std::string_view index) const;

    // Throws std::out_of_range for a store this database does not have.
    ObjectStore store(std::string_view name);

    // Runs `fn` as one write transaction: everything it does commits together or not at all.
    // Nested calls join the outer transaction.
    template <typename F>
    auto transaction(F&& fn) -> decltype(fn()) {
        std::lock_guard lock(mutex_);
        Tx tx(*this);
        if constexpr (std::is_void_v<decltype(fn())>) {
            fn();
            tx.commit();
        } else {
            auto result = fn();
            tx.commit();
            return result;
        }
    }

    // Closes the connection; later operations fail.
    void close();
    bool closed() const;

private:
    friend class ObjectStore;
    friend class SchemaEditorImpl;
    struct IndexMeta {
        IndexSchema schema;
        std::vector<std::string> columns;
    };
    struct StoreMeta {
        StoreSchema schema;
        std::vector<std::string> key_columns;
        std::vector<IndexMeta> indexes;
        const IndexMeta& index(std::string_view name) const;
    };
    // A write transaction (or a no-op inside one already open).
    class Tx {
    public:
        explicit Tx(Database& db);
        ~Tx();
        void commit();

    private:
        Database& db_;
        bool owner_ = false;
        bool done_ = false;
    };

    Database() = default;
    void load_meta();
    const StoreMeta& meta(std::size_t i) const { return stores_.at(i); }

    std::string name_;
    std::filesystem::path file_;
    int version_ = 0;
    sql::Connection conn_;
    std::vector<StoreMeta> stores_;
    mutable std::recursive_mutex mutex_;
};

enum class DeleteOutcome { Deleted, Blocked, Failed };

// Deletes `dir / "<name>.sqlite"` with its -wal/-shm files. A database another connection holds
// open cannot be deleted; the attempt is given up after `blocked_ms` (Blocked).
DeleteOutcome deleteDatabase(const std::filesystem::path& dir, std::string_view name, int blocked_ms = 1000,
                             std::string* error = nullptr);

}  // namespace kelvra::storage
