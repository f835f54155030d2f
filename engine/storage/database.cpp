#include "storage/database.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "core/utf8.h"
#include "storage/record_bytes.h"

namespace kelvra::storage {

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

constexpr const char* kMetaSql =
    "CREATE TABLE IF NOT EXISTS _kelvra_stores (name TEXT PRIMARY KEY, key_path TEXT NOT NULL,"
    " auto_increment INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS _kelvra_indexes (store TEXT NOT NULL, name TEXT NOT NULL, key_path TEXT NOT NULL,"
    " is_unique INTEGER NOT NULL, PRIMARY KEY (store, name));";

// Beside the record's text a row has where its bytes go (byte_map: [[JSON pointer, offset, length,
// subtype or null], ...]) and the length in characters of the record's JSON text with its bytes
// written as numbers; both are NULL for a record of the earlier text layout, whose text holds its
// bytes as arrays. The bytes themselves (the record's binary values back to back, smallest first)
// are the one column of a table of their own, keyed by the record's rowid: SQLite writes a zero
// BLOB without ever holding it in memory only when it is a row's last column, and a store's index
// columns are added after its other columns.
constexpr const char* kByteColumns = "byte_map TEXT, text_length INTEGER";
// What a read of whole records selects.
constexpr const char* kRecordColumns = "rowid, record, byte_map, text_length";

std::string bytes_table(std::string_view store) { return std::string(store) + ":bytes"; }

bool is_constraint(const sql::Error& e) { return (e.code() & 0xff) == SQLITE_CONSTRAINT; }

// A value usable as a key or index value: a number or a text.
bool keyable(const json& v) { return v.is_number() || v.is_string(); }

void bind_value(sql::Statement& s, int i, const json& v) {
    if (v.is_string()) {
        s.bind(i, std::string_view(v.get_ref<const std::string&>()));
    } else if (v.is_number_float()) {
        s.bind(i, v.get<double>());
    } else if (v.is_number_unsigned() && v.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
        s.bind(i, v.get<double>());
    } else if (v.is_number()) {
        s.bind(i, v.get<std::int64_t>());
    } else {
        s.bind_null(i);
    }
}

json column_value(const sql::Statement& s, int col) {
    switch (s.type(col)) {
        case SQLITE_INTEGER:
            return s.integer(col);
        case SQLITE_FLOAT:
            return s.real(col);
        case SQLITE_TEXT:
            return s.text(col);
        default:
            return nullptr;
    }
}

// The values of `path` in `record`, or nothing when any is missing or not keyable.
std::optional<std::vector<json>> values_at(const json& record, const std::vector<std::string>& path) {
    std::vector<json> out;
    for (const auto& field : path) {
        auto it = record.find(field);
        if (it == record.end() || !keyable(*it)) return std::nullopt;
        out.push_back(*it);
    }
    return out;
}

// A key given by the caller: a scalar for a one-field path, an array for a compound one.
std::vector<json> key_parts(const json& key, std::size_t n, const std::string& what) {
    if (n == 1 && keyable(key)) return {key};
    if (n > 1 && key.is_array() && key.size() == n && std::all_of(key.begin(), key.end(), keyable))
        return std::vector<json>(key.begin(), key.end());
    throw std::invalid_argument("DataError: invalid " + what + " " + key.dump());
}

json key_json(const std::vector<json>& parts) { return parts.size() == 1 ? parts[0] : json(parts); }

std::string join_cols(const std::vector<std::string>& cols, const char* suffix = "", const char* sep = ", ") {
    std::string out;
    for (std::size_t i = 0; i < cols.size(); ++i) out += (i ? sep : "") + sql::quote_ident(cols[i]) + suffix;
    return out;
}

std::vector<std::string> index_columns(const IndexSchema& idx) {
    std::vector<std::string> cols;
    for (std::size_t i = 0; i < idx.keyPath.size(); ++i) cols.push_back("x_" + idx.name + "_" + std::to_string(i));
    return cols;
}

std::vector<std::string> key_columns(const StoreSchema& s) {
    std::vector<std::string> cols;
    // Appending rather than `"k" + std::to_string(i)`: GCC 12 warns falsely (-Wrestrict) on the
    // latter in optimised builds.
    for (std::size_t i = 0; i < s.keyPath.size(); ++i) {
        std::string col = "k";
        col += std::to_string(i);
        cols.push_back(std::move(col));
    }
    return cols;
}

std::string index_sql_name(std::string_view store, std::string_view index) {
    return sql::quote_ident(std::string(store) + "." + std::string(index));
}

json string_list(const std::vector<std::string>& v) { return json(v); }

// The byte table of a store, and the trigger that removes a record's bytes with the record (also
// when an earlier release removes it).
void create_bytes_table(sql::Connection& c, std::string_view store) {
    const auto table = sql::quote_ident(bytes_table(store));
    c.exec("CREATE TABLE " + table + " (owner INTEGER PRIMARY KEY, bytes BLOB NOT NULL)");
    c.exec("CREATE TRIGGER " + sql::quote_ident(bytes_table(store) + "-delete") + " AFTER DELETE ON " +
           sql::quote_ident(store) + " BEGIN DELETE FROM " + table + " WHERE owner = old.rowid; END");
}

// The stores whose tables were made before byte columns existed.
std::vector<std::string> stores_without_bytes(const sql::Connection& c) {
    std::vector<std::string> out;
    sql::Statement meta(c, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = '_kelvra_stores'");
    if (!meta.step()) return out;
    sql::Statement stores(c,
                          "SELECT s.name FROM _kelvra_stores s WHERE EXISTS (SELECT 1 FROM sqlite_master m WHERE m.type = "
                          "'table' AND m.name = s.name) AND NOT EXISTS (SELECT 1 FROM sqlite_master m WHERE m.type = "
                          "'table' AND m.name = s.name || ':bytes') ORDER BY s.rowid");
    while (stores.step()) out.push_back(stores.text(0));
    return out;
}

// Gives the stores of the earlier text layout their byte columns and table, empty. Their records
// keep their text and read as before; each moves to the new layout when it is next written.
void add_bytes(sql::Connection& c) {
    for (const auto& store : stores_without_bytes(c)) {
        for (const char* col : {"byte_map TEXT", "text_length INTEGER"})
            c.exec("ALTER TABLE " + sql::quote_ident(store) + " ADD COLUMN " + col);
        create_bytes_table(c, store);
    }
}

// A record's bytes, taken out of it, in the order they are stored (smallest first, so that a
// digest's small envelopes sit in the value's first pages), and where each goes.
struct ByteLayout {
    std::vector<RecordBytes> parts;
    json map;  // [[pointer, offset, length, subtype or null], ...]
    std::uint64_t total = 0;
    std::size_t numbers_length = 0;  // characters of the parts written as numbers
};

ByteLayout lay_out_bytes(json& record) {
    ByteLayout l;
    l.parts = take_bytes(record);
    std::stable_sort(l.parts.begin(), l.parts.end(),
                     [](const RecordBytes& a, const RecordBytes& b) { return a.bytes.size() < b.bytes.size(); });
    l.map = json::array();
    for (const auto& p : l.parts) {
        l.map.push_back({p.pointer, l.total, p.bytes.size(), p.bytes.has_subtype() ? json(p.bytes.subtype()) : json(nullptr)});
        l.total += p.bytes.size();
        l.numbers_length += numbers_text_length(p.bytes);
    }
    return l;
}

// Binds the record's text and its byte columns (record, byte_map, text_length) from `n` on; `text`
// holds null where the bytes were.
void bind_record(sql::Statement& s, int& n, const std::string& text, const ByteLayout& l) {
    s.bind(n++, text);
    if (l.parts.empty())
        s.bind_null(n++);
    else
        s.bind(n++, l.map.dump());
    auto length = core::code_point_count(text) - 4 * l.parts.size() + l.numbers_length;  // each "null" becomes numbers
    s.bind(n++, static_cast<std::int64_t>(length));
}

// Replaces the bytes of the record in row `rowid`: a zero BLOB of their size, filled in place.
void write_bytes(const sql::Connection& c, const std::string& store, std::int64_t rowid, const ByteLayout& l) {
    const auto table = bytes_table(store);
    if (l.parts.empty()) {
        sql::Statement d(c, "DELETE FROM " + sql::quote_ident(table) + " WHERE owner = ?");
        d.bind(1, rowid).run();
        return;
    }
    sql::Statement s(c, "INSERT OR REPLACE INTO " + sql::quote_ident(table) + " (owner, bytes) VALUES (?, ?)");
    s.bind(1, rowid).bind_zero_blob(2, l.total).run();
    if (l.total == 0) return;
    sql::Blob blob(c, table, "bytes", rowid, true);
    std::uint64_t offset = 0;
    for (const auto& p : l.parts) {
        blob.write(p.bytes, offset);
        offset += p.bytes.size();
    }
}

// Puts the bytes of `map` that lie at or below `prefix` (a JSON pointer; "" for the whole record)
// back into `target`, the value found there. False, with nothing changed, when a listed place does
// not hold null: an earlier release rewrote the text and left the map behind.
bool restore_bytes(const sql::Connection& c, const std::string& store, std::int64_t rowid, json& target,
                   const json& map, const std::string& prefix) {
    std::vector<std::pair<json*, const json*>> slots;
    std::uint64_t wanted = 0;
    for (const auto& entry : map) {
        const auto& pointer = entry.at(0).get_ref<const std::string&>();
        if (pointer.compare(0, prefix.size(), prefix) != 0) continue;
        if (pointer.size() > prefix.size() && pointer[prefix.size()] != '/') continue;
        json* slot = nullptr;
        try {
            slot = &target.at(json::json_pointer(pointer.substr(prefix.size())));
        } catch (const json::exception&) {
            return false;
        }
        if (!slot->is_null()) return false;
        slots.emplace_back(slot, &entry);
        wanted += entry.at(2).get<std::uint64_t>();
    }
    std::optional<sql::Blob> blob;
    if (wanted) blob.emplace(c, bytes_table(store), "bytes", rowid, false);
    for (auto [slot, entry] : slots) {
        std::vector<std::uint8_t> bytes(entry->at(2).get<std::size_t>());
        if (blob) blob->read(bytes, entry->at(1).get<std::uint64_t>());
        const auto& subtype = entry->at(3);
        *slot = subtype.is_null() ? json::binary(std::move(bytes))
                                  : json::binary(std::move(bytes), subtype.get<json::binary_t::subtype_type>());
    }
    return true;
}

// The text of a row selected with kRecordColumns from column `first` on, parsed: null where its
// bytes go.
json parse_text(const sql::Statement& s, int first = 0) {
    auto text = s.text_view(first + 1);
    return s.is_null(first + 2) && s.is_null(first + 3) ? parse_earlier_record(text) : json::parse(text);
}

// The record of such a row, bytes and all.
json read_record(const sql::Connection& c, const std::string& table, const sql::Statement& s, int first = 0) {
    json record = parse_text(s, first);
    if (s.is_null(first + 2)) return record;
    if (restore_bytes(c, table, s.integer(first), record, json::parse(s.text_view(first + 2)), "")) return record;
    return parse_earlier_record(s.text_view(first + 1));
}

}  // namespace

// ---- schema editing (inside the upgrade transaction) -------------------------------------------

class SchemaEditorImpl : public SchemaEditor {
public:
    explicit SchemaEditorImpl(Database& db) : db_(db) {}

    bool hasStore(std::string_view store) const override { return db_.hasStore(store); }
    bool hasIndex(std::string_view store, std::string_view index) const override { return db_.hasIndex(store, index); }

    void createStore(const StoreSchema& s) override {
        if (s.keyPath.empty()) throw std::invalid_argument("store without a key path: " + s.name);
        if (s.autoIncrement && s.keyPath.size() != 1) throw std::invalid_argument("compound auto-increment key: " + s.name);
        auto keys = key_columns(s);
        std::string ddl = "CREATE TABLE " + sql::quote_ident(s.name) + " (";
        if (s.autoIncrement) {
            ddl += sql::quote_ident(keys[0]) + " INTEGER PRIMARY KEY AUTOINCREMENT, ";
        } else {
            ddl += join_cols(keys, " NOT NULL") + ", ";
        }
        ddl += std::string("record TEXT NOT NULL, ") + kByteColumns;
        if (!s.autoIncrement) ddl += ", PRIMARY KEY (" + join_cols(keys) + ")";
        ddl += ")";
        db_.conn_.exec(ddl);
        create_bytes_table(db_.conn_, s.name);
        sql::Statement m(db_.conn_, "INSERT INTO _kelvra_stores (name, key_path, auto_increment) VALUES (?, ?, ?)");
        m.bind(1, s.name).bind(2, string_list(s.keyPath).dump()).bind(3, std::int64_t{s.autoIncrement}).run();
        db_.load_meta();
        for (const auto& idx : s.indexes) createIndex(s.name, idx);
    }

    void deleteStore(std::string_view store) override {
        db_.conn_.exec("DROP TABLE IF EXISTS " + sql::quote_ident(store));  // its trigger with it
        db_.conn_.exec("DROP TABLE IF EXISTS " + sql::quote_ident(bytes_table(store)));
        sql::Statement a(db_.conn_, "DELETE FROM _kelvra_stores WHERE name = ?");
        a.bind(1, store).run();
        sql::Statement b(db_.conn_, "DELETE FROM _kelvra_indexes WHERE store = ?");
        b.bind(1, store).run();
        // A recreated store starts its key generator afresh.
        sql::Statement has_seq(db_.conn_, "SELECT 1 FROM sqlite_master WHERE name = 'sqlite_sequence'");
        if (has_seq.step()) {
            sql::Statement c(db_.conn_, "DELETE FROM sqlite_sequence WHERE name = ?");
            c.bind(1, store).run();
        }
        db_.load_meta();
    }

    void createIndex(std::string_view store, const IndexSchema& idx) override {
        if (!hasStore(store)) throw std::invalid_argument("no store " + std::string(store));
        auto cols = index_columns(idx);
        for (const auto& c : cols)
            db_.conn_.exec("ALTER TABLE " + sql::quote_ident(store) + " ADD COLUMN " + sql::quote_ident(c));
        // Index what the store already holds.
        std::vector<std::pair<std::int64_t, std::vector<json>>> rows;
        {
            sql::Statement s(db_.conn_, std::string("SELECT ") + kRecordColumns + " FROM " + sql::quote_ident(store));
            while (s.step()) {
                json record;
                try {
                    record = parse_text(s);  // index values are never bytes
                } catch (const std::exception&) {
                    continue;  // not a record: stays unindexed
                }
                auto values = values_at(record, idx.keyPath);
                if (values) rows.emplace_back(s.integer(0), std::move(*values));
            }
        }
        std::string set;
        for (std::size_t i = 0; i < cols.size(); ++i) set += (i ? ", " : "") + sql::quote_ident(cols[i]) + " = ?";
        sql::Statement u(db_.conn_, "UPDATE " + sql::quote_ident(store) + " SET " + set + " WHERE rowid = ?");
        for (auto& [rowid, values] : rows) {
            u.reset();
            for (std::size_t i = 0; i < values.size(); ++i) bind_value(u, static_cast<int>(i + 1), values[i]);
            u.bind(static_cast<int>(values.size() + 1), rowid);
            u.run();
        }
        db_.conn_.exec(std::string(idx.unique ? "CREATE UNIQUE INDEX " : "CREATE INDEX ") +
                       index_sql_name(store, idx.name) + " ON " + sql::quote_ident(store) + " (" + join_cols(cols) + ")");
        sql::Statement m(db_.conn_, "INSERT INTO _kelvra_indexes (store, name, key_path, is_unique) VALUES (?, ?, ?, ?)");
        m.bind(1, store).bind(2, idx.name).bind(3, string_list(idx.keyPath).dump()).bind(4, std::int64_t{idx.unique}).run();
        db_.load_meta();
    }

private:
    Database& db_;
};

// ---- Database ----------------------------------------------------------------------------------

const Database::IndexMeta& Database::StoreMeta::index(std::string_view name) const {
    for (const auto& i : indexes)
        if (i.schema.name == name) return i;
    throw std::out_of_range("No index named " + std::string(name) + " on " + schema.name);
}

Database::Tx::Tx(Database& db) : db_(db) {
    if (!db_.conn_) throw sql::Error(SQLITE_MISUSE, "database connection is closed");
    if (sqlite3_get_autocommit(db_.conn_.get())) {
        db_.conn_.exec("BEGIN IMMEDIATE");
        owner_ = true;
    }
}

Database::Tx::~Tx() {
    if (owner_ && !done_ && db_.conn_) sqlite3_exec(db_.conn_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Database::Tx::commit() {
    if (owner_ && !done_) db_.conn_.exec("COMMIT");
    done_ = true;
}

Database::~Database() = default;

void Database::load_meta() {
    stores_.clear();
    sql::Statement s(conn_, "SELECT name, key_path, auto_increment FROM _kelvra_stores ORDER BY rowid");
    while (s.step()) {
        StoreMeta m;
        m.schema.name = s.text(0);
        m.schema.keyPath = json::parse(s.text_view(1)).get<std::vector<std::string>>();
        m.schema.autoIncrement = s.integer(2) != 0;
        m.key_columns = key_columns(m.schema);
        stores_.push_back(std::move(m));
    }
    sql::Statement i(conn_, "SELECT store, name, key_path, is_unique FROM _kelvra_indexes ORDER BY rowid");
    while (i.step()) {
        auto store = i.text(0);
        for (auto& m : stores_) {
            if (m.schema.name != store) continue;
            IndexSchema idx{i.text(1), json::parse(i.text_view(2)).get<std::vector<std::string>>(), i.integer(3) != 0};
            m.schema.indexes.push_back(idx);
            m.indexes.push_back({idx, index_columns(idx)});
        }
    }
}

std::shared_ptr<Database> Database::open(const fs::path& dir, const DatabaseSchema& schema, const OpenOptions& options) {
    std::shared_ptr<Database> db(new Database);
    db->name_ = schema.name;
    db->file_ = dir / schema.fileName();
    db->conn_ = sql::Connection(db->file_, options.busy_timeout_ms);
    auto& c = db->conn_;
    // WAL: readers never block the writer. synchronous=NORMAL keeps every committed transaction
    // across a crash of the process; a power cut can only roll back the latest ones.
    // Switching a new file to WAL needs it to itself; SQLite answers "locked" at once (without
    // the busy wait) when waiting could deadlock, so a racing first open tries again, bounded.
    for (int attempt = 0;; ++attempt) {
        try {
            c.exec("PRAGMA journal_mode = WAL");
            break;
        } catch (const sql::Error& e) {
            if (!e.busy() || attempt >= 250) throw;
            sqlite3_sleep(20);
        }
    }
    c.exec("PRAGMA synchronous = NORMAL; PRAGMA secure_delete = ON");

    auto stored = c.pragma_int("user_version");
    if (stored > schema.version)
        throw VersionError("The requested version (" + std::to_string(schema.version) +
                           ") is less than the existing version (" + std::to_string(stored) + ").");
    if (stored < schema.version || !stores_without_bytes(c).empty()) {
        try {
            c.exec("BEGIN IMMEDIATE");
        } catch (const sql::Error& e) {
            if (!e.busy()) throw;
            if (options.onBlocked) options.onBlocked();
            c.set_busy_timeout(options.blocked_wait_ms);
            c.exec("BEGIN IMMEDIATE");
            c.set_busy_timeout(options.busy_timeout_ms);
        }
        try {
            stored = c.pragma_int("user_version");  // another connection may have upgraded meanwhile
            if (stored > schema.version) throw VersionError("The database was upgraded past version " + std::to_string(schema.version));
            add_bytes(c);  // before the step, which may index what these tables hold
            if (stored < schema.version) {
                c.exec(kMetaSql);
                db->load_meta();
                SchemaEditorImpl editor(*db);
                if (schema.upgrade) {
                    schema.upgrade(editor, static_cast<int>(stored), schema.version);
                } else {
                    for (const auto& s : schema.stores) {
                        if (!editor.hasStore(s.name)) {
                            editor.createStore(s);
                            continue;
                        }
                        for (const auto& idx : s.indexes)
                            if (!editor.hasIndex(s.name, idx.name)) editor.createIndex(s.name, idx);
                    }
                }
                c.exec("PRAGMA user_version = " + std::to_string(schema.version));
            }
            c.exec("COMMIT");
        } catch (...) {
            sqlite3_exec(c.get(), "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    }
    {
        // Files this code made always have the layout tables; a foreign file gets empty ones.
        sql::Statement has_meta(c, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = '_kelvra_stores'");
        if (!has_meta.step()) c.exec(kMetaSql);
    }
    db->load_meta();
    db->version_ = schema.version;
    return db;
}

bool Database::hasStore(std::string_view store) const {
    std::lock_guard lock(mutex_);
    return std::any_of(stores_.begin(), stores_.end(), [&](const StoreMeta& m) { return m.schema.name == store; });
}

bool Database::hasIndex(std::string_view store, std::string_view index) const {
    std::lock_guard lock(mutex_);
    for (const auto& m : stores_)
        if (m.schema.name == store)
            return std::any_of(m.indexes.begin(), m.indexes.end(), [&](const IndexMeta& i) { return i.schema.name == index; });
    return false;
}

ObjectStore Database::store(std::string_view name) {
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < stores_.size(); ++i)
        if (stores_[i].schema.name == name) return ObjectStore(*this, i);
    throw std::out_of_range("No object store named " + std::string(name) + " in " + name_);
}

void Database::close() {
    std::lock_guard lock(mutex_);
    conn_.close();
}

bool Database::closed() const {
    std::lock_guard lock(mutex_);
    return !conn_;
}

// ---- ObjectStore -------------------------------------------------------------------------------

const StoreSchema& ObjectStore::schema() const { return db_->meta(store_).schema; }

namespace {
std::string where_equal(const std::vector<std::string>& cols) { return join_cols(cols, " = ?", " AND "); }

void bind_parts(sql::Statement& s, const std::vector<json>& parts, int first = 1) {
    for (std::size_t i = 0; i < parts.size(); ++i) bind_value(s, first + static_cast<int>(i), parts[i]);
}

// The key a record is written under, or nothing when an auto-increment store generates it.
std::optional<std::vector<json>> given_key(const StoreSchema& schema, const json& record) {
    if (!schema.autoIncrement) {
        auto values = values_at(record, schema.keyPath);
        if (!values) throw std::invalid_argument("DataError: the record has no valid key in " + json(schema.keyPath).dump());
        return values;
    }
    auto it = record.find(schema.keyPath[0]);
    if (it == record.end()) return std::nullopt;
    if (it->is_number_integer() || (it->is_number_float() && it->get<double>() == static_cast<double>(it->get<std::int64_t>())))
        return std::vector<json>{json(it->get<std::int64_t>())};
    throw std::invalid_argument("DataError: invalid key " + it->dump());
}

std::string marks(std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += i ? ", ?" : "?";
    return out;
}

// Writes a record: `replace` = put, else add. Its bytes go to the byte columns, written in place
// once the row exists, so no second copy of them is ever made.
json write_record(sql::Connection& c, const std::string& table, const std::vector<std::string>& key_cols,
                  const StoreSchema& schema, const std::vector<std::pair<std::vector<std::string>, IndexSchema>>& indexes,
                  json record, bool replace) {
    if (!record.is_object()) throw std::invalid_argument("DataError: a record must be an object");
    auto key = given_key(schema, record);
    auto bytes = lay_out_bytes(record);

    std::vector<std::string> idx_cols;
    std::vector<json> idx_vals;
    for (const auto& [cols, idx] : indexes) {
        auto values = values_at(record, idx.keyPath);
        for (std::size_t i = 0; i < cols.size(); ++i) {
            idx_cols.push_back(cols[i]);
            idx_vals.push_back(values ? (*values)[i] : json(nullptr));
        }
    }
    const std::vector<std::string> record_cols = {"record", "byte_map", "text_length"};
    const auto t = sql::quote_ident(table);
    try {
        std::optional<std::int64_t> rowid;
        if (!key) {
            // Inserted first for its key, which the record's text then carries.
            auto cols = idx_cols;
            cols.push_back("record");
            sql::Statement s(c, "INSERT INTO " + t + " (" + join_cols(cols) + ") VALUES (" + marks(cols.size()) + ")");
            int n = 1;
            for (const auto& v : idx_vals) bind_value(s, n++, v);
            s.bind(n, std::string_view());
            s.run();
            rowid = sqlite3_last_insert_rowid(c.get());
            record[schema.keyPath[0]] = *rowid;
            key = std::vector<json>{json(*rowid)};
            sql::Statement u(c, "UPDATE " + t + " SET " + join_cols(record_cols, " = ?") + " WHERE rowid = ?");
            n = 1;
            bind_record(u, n, record.dump(), bytes);
            u.bind(n, *rowid).run();
        } else {
            const auto text = record.dump();
            if (replace) {
                auto cols = idx_cols;
                cols.insert(cols.end(), record_cols.begin(), record_cols.end());
                sql::Statement u(c, "UPDATE " + t + " SET " + join_cols(cols, " = ?") + " WHERE " + where_equal(key_cols) +
                                        " RETURNING rowid");
                int n = 1;
                for (const auto& v : idx_vals) bind_value(u, n++, v);
                bind_record(u, n, text, bytes);
                bind_parts(u, *key, n);
                if (u.step()) rowid = u.integer(0);
                u.run();
            }
            if (!rowid) {
                auto cols = key_cols;
                cols.insert(cols.end(), idx_cols.begin(), idx_cols.end());
                cols.insert(cols.end(), record_cols.begin(), record_cols.end());
                sql::Statement s(c, "INSERT INTO " + t + " (" + join_cols(cols) + ") VALUES (" + marks(cols.size()) + ")");
                int n = 1;
                for (const auto& k : *key) bind_value(s, n++, k);
                for (const auto& v : idx_vals) bind_value(s, n++, v);
                bind_record(s, n, text, bytes);
                s.run();
                rowid = sqlite3_last_insert_rowid(c.get());
            }
        }
        write_bytes(c, table, *rowid, bytes);
    } catch (const sql::Error& e) {
        if (is_constraint(e)) throw ConstraintError(std::string("ConstraintError: ") + e.what());
        throw;
    }
    return key_json(*key);
}

std::vector<json> read_records(const sql::Connection& c, const std::string& table, sql::Statement& s) {
    std::vector<json> out;
    while (s.step()) out.push_back(read_record(c, table, s));
    return out;
}

// Runs `use` on "`head` <table> WHERE <index columns> = <key's parts>", bound.
template <class Use>
auto over_index_key(sql::Connection& c, const char* head, const std::string& table,
                    const std::vector<std::string>& columns, const json& key, Use&& use) {
    auto parts = key_parts(key, columns.size(), "index key");
    sql::Statement s(c, std::string(head) + " " + sql::quote_ident(table) + " WHERE " + where_equal(columns));
    bind_parts(s, parts);
    return use(s);
}

}  // namespace

#define KELVRA_STORE_PRELUDE                 \
    std::lock_guard lock(db_->mutex_);       \
    const auto& m = db_->meta(store_);       \
    const auto table = m.schema.name;        \
    auto& c = db_->conn_

json ObjectStore::write(json record, bool replace) {
    KELVRA_STORE_PRELUDE;
    std::vector<std::pair<std::vector<std::string>, IndexSchema>> idx;
    for (const auto& i : m.indexes) idx.emplace_back(i.columns, i.schema);
    Database::Tx tx(*db_);
    auto key = write_record(c, table, m.key_columns, m.schema, idx, std::move(record), replace);
    tx.commit();
    return key;
}

json ObjectStore::add(json record) { return write(std::move(record), false); }

json ObjectStore::put(json record) { return write(std::move(record), true); }

std::optional<json> ObjectStore::get(const json& key) {
    KELVRA_STORE_PRELUDE;
    auto parts = key_parts(key, m.key_columns.size(), "key");
    sql::Statement s(c, std::string("SELECT ") + kRecordColumns + " FROM " + sql::quote_ident(table) + " WHERE " +
                            where_equal(m.key_columns));
    bind_parts(s, parts);
    if (!s.step()) return std::nullopt;
    return read_record(c, table, s);
}

std::vector<json> ObjectStore::getAll(std::size_t limit) {
    KELVRA_STORE_PRELUDE;
    std::string q = std::string("SELECT ") + kRecordColumns + " FROM " + sql::quote_ident(table) + " ORDER BY " +
                    join_cols(m.key_columns);
    if (limit) q += " LIMIT " + std::to_string(limit);
    sql::Statement s(c, q);
    return read_records(c, table, s);
}

std::vector<json> ObjectStore::getAllKeys() {
    KELVRA_STORE_PRELUDE;
    sql::Statement s(c, "SELECT " + join_cols(m.key_columns) + " FROM " + sql::quote_ident(table) + " ORDER BY " +
                            join_cols(m.key_columns));
    std::vector<json> out;
    while (s.step()) {
        std::vector<json> parts;
        for (std::size_t i = 0; i < m.key_columns.size(); ++i) parts.push_back(column_value(s, static_cast<int>(i)));
        out.push_back(key_json(parts));
    }
    return out;
}

void ObjectStore::remove(const json& key) {
    KELVRA_STORE_PRELUDE;
    auto parts = key_parts(key, m.key_columns.size(), "key");
    sql::Statement s(c, "DELETE FROM " + sql::quote_ident(table) + " WHERE " + where_equal(m.key_columns));
    bind_parts(s, parts);
    s.run();
}

std::size_t ObjectStore::clear() {
    KELVRA_STORE_PRELUDE;
    Database::Tx tx(*db_);
    sql::Statement n(c, "SELECT count(*) FROM " + sql::quote_ident(table));
    n.step();
    auto count = static_cast<std::size_t>(n.integer(0));
    sql::Statement s(c, "DELETE FROM " + sql::quote_ident(table));
    s.run();
    tx.commit();
    return count;
}

std::size_t ObjectStore::count() {
    KELVRA_STORE_PRELUDE;
    sql::Statement s(c, "SELECT count(*) FROM " + sql::quote_ident(table));
    s.step();
    return static_cast<std::size_t>(s.integer(0));
}

std::vector<json> ObjectStore::getAllByIndex(std::string_view index, const IndexQuery& query) {
    KELVRA_STORE_PRELUDE;
    const auto& idx = m.index(index);
    std::string q = std::string("SELECT ") + kRecordColumns + " FROM " + sql::quote_ident(table) + " WHERE ";
    std::vector<json> parts;
    if (query.key) {
        parts = key_parts(*query.key, idx.columns.size(), "index key");
        q += where_equal(idx.columns);
    } else {
        q += join_cols(idx.columns, " IS NOT NULL", " AND ");
    }
    const char* dir = query.descending ? " DESC" : "";
    q += " ORDER BY " + join_cols(idx.columns, dir) + ", " + join_cols(m.key_columns, dir);
    if (query.limit) q += " LIMIT " + std::to_string(query.limit);
    sql::Statement s(c, q);
    bind_parts(s, parts);
    return read_records(c, table, s);
}

std::optional<json> ObjectStore::getByIndex(std::string_view index, const json& key) {
    auto found = getAllByIndex(index, IndexQuery{key, false, 1});
    if (found.empty()) return std::nullopt;
    return std::move(found.front());
}

std::size_t ObjectStore::countByIndex(std::string_view index, const json& key) {
    KELVRA_STORE_PRELUDE;
    return over_index_key(c, "SELECT count(*) FROM", table, m.index(index).columns, key, [](sql::Statement& s) {
        s.step();
        return static_cast<std::size_t>(s.integer(0));
    });
}

std::size_t ObjectStore::removeByIndex(std::string_view index, const json& key) {
    KELVRA_STORE_PRELUDE;
    return over_index_key(c, "DELETE FROM", table, m.index(index).columns, key, [&c](sql::Statement& s) {
        s.run();
        return static_cast<std::size_t>(sqlite3_changes(c.get()));
    });
}

std::vector<ObjectStore::Digest> ObjectStore::digest(const std::vector<std::string>& fields) {
    return digest_where(fields, nullptr, {});
}

std::optional<json> ObjectStore::get_fields(const json& key, const std::vector<std::string>& fields) {
    std::lock_guard lock(db_->mutex_);
    const auto& columns = db_->meta(store_).key_columns;
    auto found = digest_where(fields, &columns, key_parts(key, columns.size(), "key"));
    if (found.empty()) return std::nullopt;
    return std::move(found.front().fields);
}

std::vector<ObjectStore::Digest> ObjectStore::digest_by_index(std::string_view index, const json& key,
                                                            const std::vector<std::string>& fields) {
    std::lock_guard lock(db_->mutex_);
    const auto& idx = db_->meta(store_).index(index);
    return digest_where(fields, &idx.columns, key_parts(key, idx.columns.size(), "index key"));
}

std::vector<ObjectStore::Digest> ObjectStore::digest_where(const std::vector<std::string>& fields,
                                                           const std::vector<std::string>* columns,
                                                           const std::vector<json>& values) {
    KELVRA_STORE_PRELUDE;
    // SQLite's JSON functions read the record's text only; a field's bytes come from the byte
    // column, read in place (only the pages that hold them).
    std::string q = "SELECT rowid, coalesce(text_length, length(record)), byte_map, text_length IS NULL";
    for (std::size_t i = 0; i < fields.size(); ++i) q += ", json_type(record, ?), json_extract(record, ?)";
    q += " FROM " + sql::quote_ident(table);
    if (columns) q += " WHERE " + where_equal(*columns);
    q += " ORDER BY " + join_cols(m.key_columns);
    sql::Statement s(c, q);
    std::vector<std::string> paths;
    for (const auto& f : fields) paths.push_back("$." + sql::quote_ident(f));
    for (std::size_t i = 0; i < paths.size(); ++i) {
        s.bind(static_cast<int>(2 * i + 1), paths[i]);
        s.bind(static_cast<int>(2 * i + 2), paths[i]);
    }
    bind_parts(s, values, static_cast<int>(2 * paths.size() + 1));
    std::vector<Digest> out;
    while (s.step()) {
        Digest d{json::object(), static_cast<std::size_t>(s.integer(1))};
        const bool earlier = s.is_null(2) && s.integer(3) != 0;
        const json map = s.is_null(2) ? json() : json::parse(s.text_view(2));
        for (std::size_t i = 0; i < fields.size(); ++i) {
            int col = static_cast<int>(2 * i + 4);
            if (s.is_null(col)) continue;  // absent
            auto type = s.text_view(col);
            json value;
            if (type == "object" || type == "array") {
                value = earlier ? parse_earlier_record(s.text_view(col + 1)) : json::parse(s.text_view(col + 1));
            } else if (type == "true" || type == "false") {
                value = type == "true";
            } else if (type != "null") {
                value = column_value(s, col + 1);
            }
            // A text rewritten by an earlier release keeps what it holds.
            if (!map.is_null()) restore_bytes(c, table, s.integer(0), value, map, pointer_to_field(fields[i]));
            d.fields[fields[i]] = std::move(value);
        }
        out.push_back(std::move(d));
    }
    return out;
}

#undef KELVRA_STORE_PRELUDE

// ---- deletion ----------------------------------------------------------------------------------

DeleteOutcome deleteDatabase(const fs::path& dir, std::string_view name, int blocked_ms, std::string* error) {
    auto file = dir / (std::string(name) + ".sqlite");
    try {
        if (!fs::exists(file)) {
            sql::remove_database_files(file);
            return DeleteOutcome::Deleted;
        }
        sql::Connection c(file, 0);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(blocked_ms);
        for (;;) {
            try {
                // Leaving WAL mode needs every other connection closed: the test of "nobody
                // holds this database". The exclusive lock then keeps newcomers out until the
                // files are gone (a connection that opened the old file meanwhile gets errors,
                // never a silently lost write).
                sql::Statement s(c, "PRAGMA journal_mode = DELETE");
                if (s.step() && s.text(0) == "delete") {
                    c.exec("BEGIN EXCLUSIVE; SELECT count(*) FROM sqlite_master;");
                    sql::remove_database_files(file);
                    sqlite3_exec(c.get(), "ROLLBACK", nullptr, nullptr, nullptr);
                    c.close();
                    sql::remove_database_files(file);  // a journal left by the rollback
                    if (fs::exists(file)) throw std::runtime_error("the database file could not be removed");
                    return DeleteOutcome::Deleted;
                }
            } catch (const sql::Error& e) {
                if (!e.busy()) throw;
            }
            if (std::chrono::steady_clock::now() >= deadline) return DeleteOutcome::Blocked;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));  // retry timer
        }
    } catch (const std::exception& e) {
        if (error) *error = e.what();
        return DeleteOutcome::Failed;
    }
}

}  // namespace kelvra::storage
