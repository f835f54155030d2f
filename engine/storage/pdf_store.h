#pragma once
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "storage/clock.h"
#include "storage/envelope.h"

namespace kelvra::storage {

class Databases;
class Passphrases;

// A PDF as the user opened it.
struct PdfFile {
    std::string name;
    std::string type = "application/pdf";
    Bytes bytes;
};

struct StoredPdf {
    std::int64_t id = 0;
    std::string fileHash;
    std::string fileName;
    std::uint64_t fileSize = 0;
    std::string fileType;
    Bytes fileData;
    std::int64_t lastOpened = 0;
    std::int64_t createdAt = 0;
};

// The library of opened PDFs ("pdf-storage", store "pdfs"): bytes and file name encrypted with the
// automatic passphrase; one cached connection per process.
class PdfStore {
public:
    PdfStore(Databases& dbs, Passphrases& passphrases, Clock clock = system_now_ms);

    // Stores (or replaces, keeping `id` and `createdAt`) the document's record.
    void storePDF(const PdfFile& file, const std::string& fileHash);
    // The same for bytes held elsewhere (the open document's), without a copy of them.
    void storePDF(const std::string& name, const std::string& type, std::span<const std::uint8_t> bytes,
                  const std::string& fileHash);
    std::optional<nlohmann::json> getRawRecord(const std::string& fileHash);
    // Throws DecryptionError (logged) when the record does not decrypt.
    StoredPdf decryptRecord(const nlohmann::json& record);
    std::optional<StoredPdf> getLastPDF();
    std::optional<StoredPdf> getPDFByHash(const std::string& fileHash);
    void updateLastOpened(const std::string& fileHash);
    void deletePDF(const std::string& fileHash);
    void clearAllPDFs();

    struct Stats {
        struct Entry {
            std::string fileName;
            std::uint64_t fileSize;
            std::int64_t lastOpened;
        };
        std::size_t pdfCount = 0;
        std::uint64_t totalSize = 0;
        std::vector<Entry> pdfs;
    };
    Stats getStorageStats();
    // Whether a PDF was opened within the last 24 hours.
    bool hasRecentPDF();
    void resetConnection();

    // The file name a record carries: decrypted from `_encName`, else the clear `fileName`, else
    // `fallback`. Never throws.
    static std::string record_file_name(const nlohmann::json& fields, const std::string& passphrase,
                                      const std::string& fallback);

private:
    Databases& dbs_;
    Passphrases& passphrases_;
    Clock clock_;
};

}  // namespace kelvra::storage
