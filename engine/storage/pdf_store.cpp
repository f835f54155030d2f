/*
 * Keeps opened PDFs in a local database, one record per file hash, with bytes and name encrypted
 * and sizes and times left readable. storePDF encrypts first and then writes; getLastPDF and
 * getPDFByHash fetch a raw record and hand it to decryptRecord, which also accepts clear fields.
 * Look-ups, statistics and updateLastOpened log a failure and go on with an empty result or no
 * change, while storing, decrypting, deleting and clearing pass it to the caller.
 */
#include "storage/pdf_store.h"

#include <nlohmann/json.hpp>

#include "core/log.h"
#include "storage/databases.h"
#include "storage/passphrases.h"
#include "storage/record_bytes.h"
#include "storage/schemas.h"

namespace kelvra::storage {

using nlohmann::json;

namespace {
constexpr const char* kTag = "pdfStorage";
// 24 × 60 × 60 × 1000, in the milliseconds of the default clock.
constexpr std::int64_t kRecentMs = 86400000;

void log_failure(const char* what, const std::exception& e) { core::log_tagged(kTag, std::string(what) + " " + e.what()); }

// ByteView may only point into `v`, so the bytes are copied out to outlive the record. A value
// that is neither binary nor an array of 0–255 gives an empty result.
Bytes clear_bytes(const json& v) {
    ByteView bytes(v);
    return Bytes(bytes.bytes().begin(), bytes.bytes().end());
}
}  // namespace

PdfStore::PdfStore(Databases& dbs, Passphrases& passphrases, Clock clock)
    : dbs_(dbs), passphrases_(passphrases), clock_(std::move(clock)) {}

std::string PdfStore::record_file_name(const json& fields, const std::string& passphrase, const std::string& fallback) {
    // An encrypted name that does not open gives the fallback at once; the clear `fileName` is
    // read only when there is no envelope.
    if (auto it = fields.find("_encName"); it != fields.end() && isEncryptedEnvelope(*it)) {
        try {
            return decryptString(*it, passphrase);
        } catch (const std::exception&) {
            return fallback;
        }
    }
    if (auto it = fields.find("fileName"); it != fields.end() && it->is_string()) return it->get<std::string>();
    return fallback;
}

void PdfStore::storePDF(const PdfFile& file, const std::string& fileHash) {
    storePDF(file.name, file.type, file.bytes, fileHash);
}

void PdfStore::storePDF(const std::string& name, const std::string& type, std::span<const std::uint8_t> bytes,
                        const std::string& fileHash) {
    // Encrypting before the transaction keeps that work out of the time the database is held, and
    // a failure here leaves the stored record untouched.
    auto sealing = passphrases_.auto_sealing();
    auto enc_data = encryptBinary(bytes, sealing).to_json();
    auto enc_name = encryptString(name, sealing).to_json();
    auto db = dbs_.cached(schemas::pdfStorage());
    auto pdfs = db->store("pdfs");
    auto now = clock_();
    // Look-up and write in one transaction: two callers storing the same document never collide
    // on the unique "fileHash" index.
    db->transaction([&] {
        // The earlier copy's bookkeeping only, not its bytes.
        auto found = pdfs.digest_by_index("fileHash", fileHash, {"id", "createdAt"});
        auto existing = found.empty() ? std::optional<json>() : std::optional<json>(found.front().fields);
        // The put replaces the whole record, so what must survive is copied over: a document first
        // stored at 1000 and again at 5000 keeps createdAt 1000 and gets lastOpened 5000.
        json record = {{"fileHash", fileHash},
                       {"fileSize", bytes.size()},
                       {"fileType", type},
                       {"lastOpened", now},
                       {"createdAt", existing ? existing->value("createdAt", json(now)) : json(now)},
                       {"_encData", std::move(enc_data)},
                       {"_encName", std::move(enc_name)}};
        // Reusing the id makes the put overwrite the earlier row; without it a second row with the
        // same hash would break the unique index.
        if (existing) record["id"] = existing->at("id");
        pdfs.put(std::move(record));
    });
}

std::optional<json> PdfStore::getRawRecord(const std::string& fileHash) {
    try {
        return dbs_.cached(schemas::pdfStorage())->store("pdfs").getByIndex("fileHash", fileHash);
    } catch (const std::exception& e) {
        log_failure("Failed to get raw PDF record:", e);
        return std::nullopt;
    }
}

StoredPdf PdfStore::decryptRecord(const json& record) {
    try {
        StoredPdf out;
        out.id = record.value("id", std::int64_t{0});
        out.fileHash = record.value("fileHash", "");
        out.fileSize = record.value("fileSize", std::uint64_t{0});
        out.fileType = record.value("fileType", "application/pdf");
        out.lastOpened = record.value("lastOpened", std::int64_t{0});
        out.createdAt = record.value("createdAt", std::int64_t{0});
        // The secret store is asked only if something is encrypted, so a fully clear record opens
        // without it.
        bool needs_key = (record.contains("_encName") && isEncryptedEnvelope(record["_encName"])) ||
                         (record.contains("_encData") && isEncryptedEnvelope(record["_encData"]));
        std::string passphrase = needs_key ? passphrases_.auto_passphrase_for_reading() : std::string();
        if (auto it = record.find("_encName"); it != record.end() && isEncryptedEnvelope(*it)) {
            out.fileName = decryptString(*it, passphrase);
        } else {
            out.fileName = record.value("fileName", "document.pdf");
        }
        if (auto it = record.find("_encData"); it != record.end() && isEncryptedEnvelope(*it)) {
            out.fileData = decryptBinary(*it, passphrase);
        } else if (auto clear = record.find("fileData"); clear != record.end()) {
            // With neither field present, fileData stays empty and no error is raised.
            out.fileData = clear_bytes(*clear);
        }
        return out;
    } catch (const std::exception& e) {
        log_failure("Failed to decrypt stored PDF:", e);
        // Passed on for direct callers; getLastPDF and getPDFByHash catch it, log it a second time
        // and return nothing.
        throw;
    }
}

std::optional<StoredPdf> PdfStore::getLastPDF() {
    try {
        auto last = dbs_.cached(schemas::pdfStorage())->store("pdfs").getAllByIndex("lastOpened", {std::nullopt, true, 1});
        if (last.empty()) return std::nullopt;
        return decryptRecord(last.front());
    } catch (const std::exception& e) {
        log_failure("Failed to get last PDF:", e);
        return std::nullopt;
    }
}

std::optional<StoredPdf> PdfStore::getPDFByHash(const std::string& fileHash) {
    try {
        auto record = dbs_.cached(schemas::pdfStorage())->store("pdfs").getByIndex("fileHash", fileHash);
        if (!record) return std::nullopt;
        return decryptRecord(*record);
    } catch (const std::exception& e) {
        log_failure("Failed to get PDF by hash:", e);
        return std::nullopt;
    }
}

void PdfStore::updateLastOpened(const std::string& fileHash) {
    try {
        auto db = dbs_.cached(schemas::pdfStorage());
        auto pdfs = db->store("pdfs");
        db->transaction([&] {
            // The whole record is written back, so reading and writing share a transaction: a
            // storePDF in between could otherwise be overwritten by the older copy. An unknown
            // hash changes nothing.
            auto record = pdfs.getByIndex("fileHash", fileHash);
            if (!record) return;
            (*record)["lastOpened"] = clock_();
            pdfs.put(std::move(*record));
        });
    } catch (const std::exception& e) {
        log_failure("Failed to update lastOpened:", e);
    }
}

void PdfStore::deletePDF(const std::string& fileHash) {
    try {
        dbs_.cached(schemas::pdfStorage())->store("pdfs").removeByIndex("fileHash", fileHash);
    } catch (const std::exception& e) {
        log_failure("Failed to delete PDF:", e);
        throw;
    }
}

void PdfStore::clearAllPDFs() { dbs_.cached(schemas::pdfStorage())->store("pdfs").clear(); }

PdfStore::Stats PdfStore::getStorageStats() {
    try {
        // The digest names only small fields and leaves `_encData` out, so listing the library
        // decrypts names but no PDF contents.
        auto digests = dbs_.cached(schemas::pdfStorage())->store("pdfs").digest({"fileSize", "lastOpened", "_encName", "fileName"});
        Stats stats;
        std::optional<std::string> passphrase;  // asked for once, never created here
        for (const auto& d : digests) {
            // The optional is filled even when the passphrase comes back empty, so an unavailable
            // secret store is asked and logged once, not once per PDF.
            if (!passphrase && d.fields.contains("_encName")) passphrase = passphrases_.auto_passphrase_for_reading();
            auto size = d.fields.value("fileSize", std::uint64_t{0});
            stats.pdfs.push_back({record_file_name(d.fields, passphrase.value_or(""), "document.pdf"), size,
                                  d.fields.value("lastOpened", std::int64_t{0})});
            stats.totalSize += size;
        }
        stats.pdfCount = stats.pdfs.size();
        return stats;
    } catch (const std::exception& e) {
        log_failure("Failed to get storage stats:", e);
        return {};
    }
}

bool PdfStore::hasRecentPDF() {
    try {
        auto last = dbs_.cached(schemas::pdfStorage())->store("pdfs").getAllByIndex("lastOpened", {std::nullopt, true, 1});
        if (last.empty()) return false;
        // A PDF opened at 1000 is recent when the clock reads 86400999 (difference 86399999) but
        // not at 86401000, where the difference equals the limit. A missing lastOpened counts as
        // 0.
        return clock_() - last.front().value("lastOpened", std::int64_t{0}) < kRecentMs;
    } catch (const std::exception& e) {
        log_failure("Failed to check for recent PDF:", e);
        return false;
    }
}

void PdfStore::resetConnection() { dbs_.resetConnection(schemas::pdfStorage().name); }

}  // namespace kelvra::storage
