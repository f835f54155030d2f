/*
 * Opens, shares, closes and lists the SQLite databases of one directory. Cached callers share one
 * connection per name through a map behind a mutex; the other open calls return connections the
 * map never holds. The annotation path also repairs: when its store is missing, it closes its own
 * connection and the cached one before deleting the file and opening again.
 */
#include "storage/databases.h"

#include <nlohmann/json.hpp>

#include "core/event_bus.h"
#include "core/log.h"
#include "storage/schemas.h"

namespace kelvra::storage {

namespace fs = std::filesystem;

Databases::Databases(fs::path dir, core::EventBus* events) : dir_(std::move(dir)), events_(events) {}

// The mutex is held through the open, so two threads asking for one name cannot both open it;
// callers for other names wait too. A closed entry is replaced, and an open that throws leaves the
// map unchanged.
std::shared_ptr<Database> Databases::cached(const DatabaseSchema& schema) {
    std::lock_guard lock(mutex_);
    auto it = cached_.find(schema.name);
    if (it != cached_.end() && !it->second->closed()) return it->second;
    auto db = Database::open(dir_, schema, options);
    cached_[schema.name] = db;
    return db;
}

std::shared_ptr<Database> Databases::open_fresh(const DatabaseSchema& schema) { return Database::open(dir_, schema, options); }

std::shared_ptr<Database> Databases::open_pdf_ai_for_annotations() {
    try {
        OpenOptions watched = options;
        watched.onBlocked = [this] {
            core::log_warn("db", "Database upgrade blocked \u2014 another tab has the DB open at the old version");
            if (events_) events_->publish("kelvra:idb-upgrade-blocked", nullptr);
        };
        auto db = Database::open(dir_, schemas::pdfAi(), watched);
        if (db->hasStore(ANNOTATIONS_STORE)) return db;

        core::log_tagged("db", "Database corrupted - annotations store missing! Recreating...");
        db->close();
        db.reset();
        resetConnection(DB_NAME);  // our own cached connection would block the deletion
        std::string why;
        switch (deleteDatabase(dir_, DB_NAME, delete_blocked_ms, &why)) {
            case DeleteOutcome::Deleted:
                break;
            case DeleteOutcome::Blocked:
                core::log_tagged("db", "Database deletion blocked - close all tabs");
                throw std::runtime_error("Database deletion blocked");
            case DeleteOutcome::Failed:
                core::log_tagged("db", "Failed to delete corrupted database: " + why);
                throw std::runtime_error("Failed to delete corrupted database");
        }
        return Database::open(dir_, schemas::pdfAi(), options);
    } catch (const std::exception& e) {
        // The throws above land here as well, so a failed deletion is logged twice; the bare
        // rethrow keeps the exception's type.
        core::log_tagged("db", std::string("Failed to initialize database: ") + e.what());
        throw;
    }
}

void Databases::resetConnection(std::string_view name) {
    std::shared_ptr<Database> dropped;
    {
        std::lock_guard lock(mutex_);
        auto it = cached_.find(name);
        if (it == cached_.end()) return;
        // Moved out under the lock but closed after its release, so a slow close does not hold up
        // cached().
        dropped = std::move(it->second);
        cached_.erase(it);
    }
    dropped->close();  // waits for an operation in progress on it
}

void Databases::closeAll() {
    std::map<std::string, std::shared_ptr<Database>, std::less<>> dropped;
    {
        std::lock_guard lock(mutex_);
        dropped.swap(cached_);
    }
    for (auto& [name, db] : dropped) db->close();
}

std::vector<std::string> Databases::list_databases() const {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(dir_)) {
        if (!entry.is_regular_file()) continue;
        auto name = entry.path().filename().string();
        // The suffix has 7 characters, so "pdf-ai.sqlite" gives "pdf-ai", a bare ".sqlite" is
        // skipped, and "-wal" or "-shm" files do not match.
        if (name.size() <= 7 || name.compare(name.size() - 7, 7, ".sqlite") != 0) continue;
        if (name == "local-storage.sqlite" || name == "secrets.sqlite") continue;
        out.push_back(name.substr(0, name.size() - 7));
    }
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace kelvra::storage
