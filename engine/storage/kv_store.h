#pragma once
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "storage/sqlite_util.h"

namespace kelvra::storage {

// Local key-value storage: one engine-owned SQLite table. The view loads a copy at start and
// writes through commands; the engine reads the same keys.
class KvStore {
public:
    explicit KvStore(const std::filesystem::path& file);
    ~KvStore();
    KvStore(const KvStore&) = delete;
    KvStore& operator=(const KvStore&) = delete;

    std::optional<std::string> get(const std::string& key) const;
    void set(const std::string& key, const std::string& value);
    void remove(const std::string& key);
    std::map<std::string, std::string> all() const;
    std::size_t count() const;
    // Removes every key and compacts the file, so no removed value stays on disk (free pages, the
    // write-ahead log); returns how many keys there were.
    std::size_t clear();

private:
    mutable std::mutex mutex_;  // the connection is used by one thread at a time
    sql::Connection db_;
};

}  // namespace kelvra::storage
