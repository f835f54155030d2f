/*
 * Writes a complete SQLite database into a directory from a schema and a map of JSON records, for
 * tests that need data in that older form. One function does it in a single transaction: two
 * bookkeeping tables first, then for each store its table, index columns, indexes and rows, and
 * the schema version last. An SQL error is thrown as an exception that quotes the failing
 * statement.
 */
#pragma once
// A database file as releases before byte columns wrote it: each store a table of key columns,
// index columns and the record as JSON text, with every byte value written as an array of
// numbers. Written with plain SQLite, independently of the engine's code.
#include <sqlite3.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "storage/database.h"

namespace kelvra::test {

inline void write_earlier_layout(const std::filesystem::path& dir, const storage::DatabaseSchema& schema,
                                 const std::map<std::string, std::vector<nlohmann::json>>& records) {
    sqlite3* db = nullptr;
    if (sqlite3_open((dir / schema.fileName()).c_str(), &db) != SQLITE_OK) throw std::runtime_error("open failed");
    auto exec = [&](const std::string& sql) {
        char* error = nullptr;
        if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            std::string message = error ? error : "?";
            sqlite3_free(error);
            throw std::runtime_error(message + " in " + sql);
        }
    };
    // Doubles each single quote, so it's becomes 'it''s' and stays one SQL literal.
    auto quote = [](const std::string& s) {
        std::string out = "'";
        for (char c : s) out += c == '\'' ? std::string("''") : std::string(1, c);
        return out + "'";
    };
    // Only strings and numbers become key or index values; a boolean, null, array or object turns
    // into NULL.
    auto sql_value = [&](const nlohmann::json& v) {
        return v.is_string() ? quote(v.get<std::string>()) : v.is_number() ? v.dump() : std::string("NULL");
    };
    // The journal mode is set before BEGIN because SQLite cannot switch to WAL inside a
    // transaction.
    exec("PRAGMA journal_mode = WAL; BEGIN;"
         "CREATE TABLE _kelvra_stores (name TEXT PRIMARY KEY, key_path TEXT NOT NULL, auto_increment INTEGER NOT NULL);"
         "CREATE TABLE _kelvra_indexes (store TEXT NOT NULL, name TEXT NOT NULL, key_path TEXT NOT NULL,"
         " is_unique INTEGER NOT NULL, PRIMARY KEY (store, name));");
    for (const auto& s : schema.stores) {
        std::string table = "\"" + s.name + "\"";
        std::string ddl = "CREATE TABLE " + table + " (";
        std::string key_cols;
        for (std::size_t i = 0; i < s.keyPath.size(); ++i) key_cols += (i ? ", k" : "k") + std::to_string(i);
        // AUTOINCREMENT needs a single INTEGER PRIMARY KEY column, so such a store gets just k0
        // and its key path can have no second part: the insert below would name a missing k1.
        ddl += s.autoIncrement ? "k0 INTEGER PRIMARY KEY AUTOINCREMENT, " : key_cols + ", ";
        ddl += "record TEXT NOT NULL";
        if (!s.autoIncrement) ddl += ", PRIMARY KEY (" + key_cols + ")";
        exec(ddl + ")");
        exec("INSERT INTO _kelvra_stores VALUES (" + quote(s.name) + ", " + quote(nlohmann::json(s.keyPath).dump()) + ", " +
             std::to_string(s.autoIncrement) + ")");
        for (const auto& idx : s.indexes) {
            std::string cols;
            for (std::size_t i = 0; i < idx.keyPath.size(); ++i) {
                std::string col = "\"x_" + idx.name + "_" + std::to_string(i) + "\"";
                exec("ALTER TABLE " + table + " ADD COLUMN " + col);
                cols += (i ? ", " : "") + col;
            }
            // Index names share one namespace per database in SQLite, so the store name in front
            // lets two stores have an index of the same name.
            exec(std::string(idx.unique ? "CREATE UNIQUE INDEX " : "CREATE INDEX ") + "\"" + s.name + "." + idx.name +
                 "\" ON " + table + " (" + cols + ")");
            exec("INSERT INTO _kelvra_indexes VALUES (" + quote(s.name) + ", " + quote(idx.name) + ", " +
                 quote(nlohmann::json(idx.keyPath).dump()) + ", " + std::to_string(idx.unique) + ")");
        }
        auto found = records.find(s.name);
        if (found == records.end()) continue;
        for (const auto& r : found->second) {
            std::string cols = "record", values = quote(r.dump());
            for (std::size_t i = 0; i < s.keyPath.size(); ++i) {
                cols += ", k" + std::to_string(i);
                values += ", " + sql_value(r.value(s.keyPath[i], nlohmann::json()));
            }
            for (const auto& idx : s.indexes)
                for (std::size_t i = 0; i < idx.keyPath.size(); ++i) {
                    cols += ", \"x_" + idx.name + "_" + std::to_string(i) + "\"";
                    // A member the record lacks comes back as null and is stored as NULL; SQLite
                    // counts NULLs as distinct in a unique index, so several such records can
                    // coexist.
                    values += ", " + sql_value(r.value(idx.keyPath[i], nlohmann::json()));
                }
            exec("INSERT INTO " + table + " (" + cols + ") VALUES (" + values + ")");
        }
    }
    // user_version is part of the transaction, so tables, rows and version become visible
    // together.
    exec("PRAGMA user_version = " + std::to_string(schema.version) + "; COMMIT;");
    sqlite3_close(db);
}

}  // namespace kelvra::test
