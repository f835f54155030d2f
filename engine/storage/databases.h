#pragma once
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "storage/database.h"

namespace kelvra::core {
class EventBus;
}

namespace kelvra::storage {

// The engine's connections to the named databases of one data directory. Modules that keep one
// connection per process use cached(); modules that open a database for each operation use
// open_fresh().
class Databases {
public:
    // `events` receives "kelvra:idb-upgrade-blocked"; may be null (command-line tools).
    Databases(std::filesystem::path dir, core::EventBus* events);

    const std::filesystem::path& dir() const { return dir_; }

    std::shared_ptr<Database> cached(const DatabaseSchema& schema);
    std::shared_ptr<Database> open_fresh(const DatabaseSchema& schema);
    // "pdf-ai" as the annotation store opens it: an upgrade blocked by another connection logs a
    // warning and publishes "kelvra:idb-upgrade-blocked"; a database without its annotations
    // store is deleted and created again.
    std::shared_ptr<Database> open_pdf_ai_for_annotations();

    // Forgets the cached connection of one database, so the next use opens afresh.
    void resetConnection(std::string_view name);
    // Closes every cached connection (the data wipe, before it deletes the files).
    void closeAll();

    // The databases present in the directory: every "<name>.sqlite" except local key-value
    // storage and the secret store's file.
    std::vector<std::string> list_databases() const;

    // Timeouts, adjustable by tests.
    OpenOptions options;
    int delete_blocked_ms = 1000;

private:
    std::filesystem::path dir_;
    core::EventBus* events_;
    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<Database>, std::less<>> cached_;
};

}  // namespace kelvra::storage
