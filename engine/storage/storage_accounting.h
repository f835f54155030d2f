#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelvra::storage {

class Storage;

// How much one document keeps, estimated as twice the length of each record's JSON text.
struct DocumentStorageEntry {
    std::string fileHash;
    std::string fileName;
    std::uint64_t totalBytes = 0;
    std::uint64_t pdfBytes = 0;
    std::uint64_t annotationsBytes = 0;
    std::uint64_t thumbnailsBytes = 0;
    std::uint64_t textCacheBytes = 0;
    std::int64_t lastAccessed = 0;  // ms: the stored PDF's lastOpened, else its createdAt
};

struct StorageTotal {
    std::uint64_t used = 0;
    std::uint64_t limit = 0;
    double percentage = 0;  // of the limit, at most 100
    double limitMB = 0;
    double usedMB = 0;
};

struct UploadCheck {
    bool allowed = true;  // the limit is advisory: nothing is refused for size
    bool shouldWarn = false;
    std::optional<std::string> warningMessage;
    StorageTotal currentUsage;
};

struct LocalDataSummary {
    std::size_t totalAnnotations = 0;
    std::size_t cachedDocuments = 0;
};

inline constexpr std::uint64_t MB = 1048576;
inline constexpr std::uint64_t STORAGE_LIMIT_MB = 1000;

// Documents of the library, most recently accessed first. Never fails: unreadable databases are
// left out of the estimate (logged).
std::vector<DocumentStorageEntry> getDocumentStorageBreakdown(Storage& storage);
StorageTotal getTotalStorage(Storage& storage);
StorageTotal total_of(const std::vector<DocumentStorageEntry>& breakdown);
UploadCheck checkStorageBeforeUpload(Storage& storage, std::uint64_t size);
UploadCheck checkStorageBeforeUpload(const StorageTotal& current, std::uint64_t size);
// Removes the document's stored PDF, annotations, thumbnails and cached text (each database in
// turn; stops at the first failure, which is logged and passed on).
void deleteDocumentData(Storage& storage, const std::string& fileHash);
// "0 B", "1.50 KB", "12.00 MB", …
std::string formatBytes(double bytes);
// Counts for the "Delete All My Data" dialog; an unreadable database counts 0.
LocalDataSummary getLocalDataSummary(Storage& storage);

}  // namespace kelvra::storage
