/*
 * Estimates the space each document takes, sums it up, warns ahead of uploads and deletes a
 * document's data. The stored PDF records decide which documents exist; annotations, thumbnails
 * and cached text are then added to them by fileHash. The total and the upload check build on that
 * same breakdown. Databases that were never created are skipped. Failures while counting are
 * logged and leave partial or zero figures, while a failed deletion is logged and thrown on.
 */
#include "storage/storage_accounting.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>

#include "core/json_text.h"
#include "core/log.h"
#include "storage/databases.h"
#include "storage/passphrases.h"
#include "storage/pdf_store.h"
#include "storage/schemas.h"
#include "storage/storage.h"

namespace kelvra::storage {

using nlohmann::json;

namespace {
constexpr const char* kTag = "storageManager";

// Opens a database for one step, or nothing when it was never created (counting must not create
// files).
std::shared_ptr<Database> open_if_present(Storage& storage, const DatabaseSchema& schema) {
    if (!std::filesystem::exists(storage.data_dir() / schema.fileName())) return nullptr;
    return storage.databases().open_fresh(schema);
}

// Counts two bytes per unit of JSON length, so a length of 1,000 gives 2,000. This is an estimate,
// not the size on disk. The cast comes first so that the doubling is done in 64 bits.
std::uint64_t estimate(std::size_t json_length) { return 2 * static_cast<std::uint64_t>(json_length); }

}  // namespace

std::vector<DocumentStorageEntry> getDocumentStorageBreakdown(Storage& storage) {
    std::vector<DocumentStorageEntry> entries;
    std::map<std::string, std::size_t> by_hash;
    try {
        if (auto db = open_if_present(storage, schemas::pdfStorage())) {
            auto digests = db->store("pdfs").digest({"fileHash", "_encName", "fileName", "lastOpened", "createdAt"});
            std::optional<std::string> passphrase;  // asked for once, never created here
            for (const auto& d : digests) {
                // The passphrase is asked for only once a record carries _encName, so a folder
                // without such records never needs it here. If asking throws, the outer catch ends
                // the count with the entries gathered so far.
                if (!passphrase && d.fields.contains("_encName"))
                    passphrase = storage.passphrases().auto_passphrase_for_reading();
                DocumentStorageEntry e;
                e.fileHash = core::string_member(d.fields, "fileHash");
                e.fileName = PdfStore::record_file_name(d.fields, passphrase.value_or(""), "Unknown Document");
                e.pdfBytes = e.totalBytes = estimate(d.jsonLength);
                // A record without a numeric lastOpened falls back to createdAt, and to 0 when
                // that is missing too, which sorts it last among normal timestamps.
                auto last = d.fields.find("lastOpened");
                e.lastAccessed = last != d.fields.end() && last->is_number() ? last->get<std::int64_t>()
                                                                              : d.fields.value("createdAt", std::int64_t{0});
                // Holds positions rather than pointers, since entries may reallocate as it grows.
                // emplace keeps the first position for a repeated hash: a second record with that
                // hash gets its own entry, but the parts below are added to the first.
                by_hash.emplace(e.fileHash, entries.size());
                entries.push_back(std::move(e));
            }
        }
        struct Part {
            const DatabaseSchema& schema;
            const char* store;
            // A pointer to member names the field each part adds to, so one loop serves all three
            // databases.
            std::uint64_t DocumentStorageEntry::*field;
        };
        const Part parts[] = {{schemas::pdfAi(), "annotations", &DocumentStorageEntry::annotationsBytes},
                              {schemas::thumbnails(), "thumbnails", &DocumentStorageEntry::thumbnailsBytes},
                              {schemas::textCache(), "documents", &DocumentStorageEntry::textCacheBytes}};
        for (const auto& part : parts) {
            auto db = open_if_present(storage, part.schema);
            // A database can exist without this store; it then adds nothing and the other parts
            // are still counted.
            if (!db || !db->hasStore(part.store)) continue;
            for (const auto& d : db->store(part.store).digest({"fileHash"})) {
                auto it = by_hash.find(core::string_member(d.fields, "fileHash"));
                if (it == by_hash.end()) continue;  // documents without a stored PDF are not counted
                auto& e = entries[it->second];
                // A document can have many rows in a store, so sizes accumulate. The part and the
                // total grow by the same amount, which keeps totalBytes equal to the sum of the
                // four parts.
                e.*(part.field) += estimate(d.jsonLength);
                e.totalBytes += estimate(d.jsonLength);
            }
        }
    } catch (const std::exception& e) {
        core::log_tagged(kTag, std::string("Failed to get document storage breakdown: ") + e.what());
    }
    // Runs after the catch, so a partial result is sorted as well. Most recently used come first,
    // and documents with equal times keep the order they were read in.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return a.lastAccessed > b.lastAccessed; });
    return entries;
}

StorageTotal total_of(const std::vector<DocumentStorageEntry>& breakdown) {
    StorageTotal t;
    for (const auto& e : breakdown) t.used += e.totalBytes;
    t.limit = STORAGE_LIMIT_MB * MB;
    // Only the percentage is capped: at twice the limit it reads 100 while used and usedMB still
    // show the real sum.
    t.percentage = std::min(100.0, static_cast<double>(t.used) / static_cast<double>(t.limit) * 100.0);
    t.limitMB = static_cast<double>(STORAGE_LIMIT_MB);
    t.usedMB = static_cast<double>(t.used) / static_cast<double>(MB);
    return t;
}

StorageTotal getTotalStorage(Storage& storage) {
    try {
        return total_of(getDocumentStorageBreakdown(storage));
    } catch (const std::exception& e) {
        core::log_tagged(kTag, std::string("Failed to calculate total storage: ") + e.what());
        // An empty breakdown gives zero usage with the usual limit filled in, so callers still get
        // a complete result.
        return total_of({});
    }
}

UploadCheck checkStorageBeforeUpload(const StorageTotal& current, std::uint64_t size) {
    UploadCheck check;
    check.currentUsage = current;
    double after = current.usedMB + static_cast<double>(size) / static_cast<double>(MB);
    // Warns when usage including the new file reaches 90% of the limit. If the limit were 100 MB,
    // 80 MB in use plus a 15 MB upload makes 95 and warns. The result is advice; nothing here
    // stops the upload.
    if (after >= 0.9 * static_cast<double>(STORAGE_LIMIT_MB)) {
        check.shouldWarn = true;
        check.warningMessage = "You're approaching " + std::to_string(STORAGE_LIMIT_MB) +
                               " MB of storage. Consider removing old documents.";
    }
    return check;
}

UploadCheck checkStorageBeforeUpload(Storage& storage, std::uint64_t size) {
    return checkStorageBeforeUpload(getTotalStorage(storage), size);
}

void deleteDocumentData(Storage& storage, const std::string& fileHash) {
    try {
        // The databases are cleared one after another with no shared transaction, so a failure
        // leaves the earlier ones cleared and the later ones untouched. The PDF record goes first;
        // rows left without it no longer count in the breakdown.
        if (auto db = open_if_present(storage, schemas::pdfStorage())) db->store("pdfs").removeByIndex("fileHash", fileHash);
        if (auto db = open_if_present(storage, schemas::pdfAi()))
            db->store(ANNOTATIONS_STORE).removeByIndex("fileHash", fileHash);
        if (auto db = open_if_present(storage, schemas::thumbnails()))
            db->store("thumbnails").removeByIndex("fileHash", fileHash);
        if (auto db = open_if_present(storage, schemas::textCache()))
            db->store("documents").removeByIndex("fileHash", fileHash);
    } catch (const std::exception& e) {
        core::log_tagged(kTag, std::string("Failed to purge document: ") + e.what());
        // Thrown on so that the caller does not take a partly deleted document for a deleted one.
        throw;
    }
}

std::string formatBytes(double bytes) {
    // Zero is handled first and values below 1 get unit 0, so the logarithm never sees zero or a
    // negative number.
    if (bytes == 0) return "0 B";
    static const char* units[] = {"B", "KB", "MB", "GB"};
    // The whole part of the base-1024 logarithm picks the unit: for 1536 it is 1, and 1536 / 1024
    // prints as "1.50 KB".
    int i = bytes >= 1 ? static_cast<int>(std::floor(std::log(bytes) / std::log(1024.0))) : 0;
    // GB is the largest unit, so 2 TB prints as "2048.00 GB" instead of reading past the array.
    i = std::clamp(i, 0, 3);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f %s", bytes / std::pow(1024.0, i), units[i]);
    return buf;
}

LocalDataSummary getLocalDataSummary(Storage& storage) {
    LocalDataSummary summary;
    // Each database has its own catch: one that cannot be read counts as 0 and does not spoil the
    // other figure.
    auto count = [&](const DatabaseSchema& schema, const char* store) -> std::size_t {
        try {
            auto db = open_if_present(storage, schema);
            return db && db->hasStore(store) ? db->store(store).count() : 0;
        } catch (const std::exception& e) {
            core::log_warn(kTag, "Could not access database " + schema.name + ": " + e.what());
            return 0;
        }
    };
    summary.totalAnnotations = count(schemas::pdfAi(), "annotations");
    summary.cachedDocuments = count(schemas::textCache(), "documents");
    return summary;
}

}  // namespace kelvra::storage
