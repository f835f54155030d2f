// Storage accounting, per-document deletion and the data wipe.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>

#include "storage/data_wiper.h"
#include "storage/databases.h"
#include "storage/encryption_session.h"
#include "storage/envelope.h"
#include "storage/passphrases.h"
#include "storage/pdf_store.h"
#include "storage/schemas.h"
#include "storage/secret_store.h"
#include "storage/storage_accounting.h"
#include "support/record_text.h"
#include "support/storage_fixture.h"

using namespace kelvra;
using namespace kelvra::storage;
using nlohmann::json;

namespace {

// googletest builds a new fixture object for each TEST_F, and the StorageFixture base supplies the
// storage and dir that the tests below work on.
class AccountingTest : public testing::Test, public test::StorageFixture {
protected:
    std::shared_ptr<Database> open(const DatabaseSchema& s) { return storage.databases().open_fresh(s); }
    // Length in bytes of the record's text form. The expectations below double it because the
    // breakdown counts two bytes per character, so a record with 500 characters of text is
    // expected to count as 1000 bytes.
    std::size_t length_of(const json& record) { return test::record_text(record).size(); }

    // A marker that must not survive the wipe anywhere on disk.
    static constexpr const char* kMarker = "MARKER-7f3c9a-user-data";
    // Searches the raw bytes of the files, so leftovers in free database pages or in SQLite's side
    // files count as well. A match adds its own failure naming the file, because the caller's
    // EXPECT_FALSE could only say that something was found.
    bool any_file_contains(const std::string& needle) {
        for (auto& e : std::filesystem::recursive_directory_iterator(dir.path())) {
            if (!e.is_regular_file()) continue;
            std::ifstream in(e.path(), std::ios::binary);
            std::string body(std::istreambuf_iterator<char>(in), {});
            if (body.find(needle) != std::string::npos) {
                ADD_FAILURE() << needle << " found in " << e.path();
                return true;
            }
        }
        return false;
    }
};

}  // namespace

TEST(StorageAccounting, FormatBytes) {
    struct Case {
        double bytes;
        const char* text;
    } cases[] = {{0, "0 B"}, {1, "1.00 B"}, {1023, "1023.00 B"}, {1536, "1.50 KB"}, {1048576, "1.00 MB"},
                 {5.5 * 1073741824.0, "5.50 GB"}, {3.0 * 1099511627776.0, "3072.00 GB"}};
    for (const auto& c : cases) EXPECT_EQ(formatBytes(c.bytes), c.text) << c.bytes;
}

// The upload is added to what is used before the comparison, and the threshold is inclusive: 800 +
// 100 = 900 of 1000 MB warns, 800 + 99 = 899 does not. The check only advises, so allowed stays
// true in the warning cases too.
TEST(StorageAccounting, UploadWarningsStartAtNinetyPercent) {
    // Builds the total by hand so that no documents are needed. used and usedMB state the same
    // amount, as do limit and limitMB, and must be kept in agreement.
    auto library = [](double mb) {
        StorageTotal t;
        t.used = static_cast<std::uint64_t>(mb * MB);
        t.usedMB = mb;
        t.limit = 1000 * MB;
        t.limitMB = 1000;
        return t;
    };
    struct Case {
        double usedMB;
        std::uint64_t upload;
        bool warn;
    } cases[] = {{950, 0, true}, {950, 1, true}, {800, 100 * MB, true}, {800, 99 * MB, false}, {0, 0, false}};
    for (const auto& c : cases) {
        auto check = checkStorageBeforeUpload(library(c.usedMB), c.upload);
        EXPECT_TRUE(check.allowed);
        EXPECT_EQ(check.shouldWarn, c.warn) << c.usedMB << " + " << c.upload;
        if (c.warn) {
            EXPECT_EQ(check.warningMessage, "You're approaching 1000 MB of storage. Consider removing old documents.");
        }
    }
}

TEST_F(AccountingTest, BreakdownTotalsSummaryAndPerDocumentDeletion) {
    // Counting an empty library creates no database files.
    EXPECT_TRUE(getDocumentStorageBreakdown(storage).empty());
    EXPECT_EQ(getLocalDataSummary(storage).totalAnnotations, 0u);
    EXPECT_TRUE(storage.databases().list_databases().empty());

    std::int64_t now = 1000;
    // The clock captures now by reference, so assigning to now moves the store's time. The
    // documents get the times 1000 and 2000, which the newest-first order of the breakdown depends
    // on.
    PdfStore pdfs(storage.databases(), storage.passphrases(), [&] { return now; });
    // The older document is the larger one (300 bytes against 100), so a breakdown sorted by size
    // would not pass for one sorted by time.
    pdfs.storePDF({"old.pdf", "application/pdf", Bytes(300, 1)}, "h-old");
    now = 2000;
    pdfs.storePDF({"new.pdf", "application/pdf", Bytes(100, 2)}, "h-new");
    auto ai = open(schemas::pdfAi());
    auto pass = storage.passphrases().auto_sealing();
    json annotation = encryptString("{\"page\":1}", pass).to_json();
    // The hash sits in clear beside the envelope's fields, so the fileHash index can find the
    // annotation without decrypting it.
    annotation["fileHash"] = "h-new";
    ai->store("annotations").add(annotation);
    ai->store("annotations").add({{"fileHash", "h-unknown"}, {"iv", {1}}, {"data", {2}}});  // no stored PDF: not counted
    ai->store("ocr_cache").put({{"id", "h-new:1"}, {"fileHash", "h-new"}, {"pageNumber", 1}, {"text", "ocr"}});
    open(schemas::thumbnails())->store("thumbnails").add({{"fileHash", "h-old"}, {"pageNumber", 1}, {"thumbnail", "data:x"}});
    open(schemas::textCache())->store("documents").add({{"fileHash", "h-new"}, {"lastModified", 5}, {"_enc", encryptString("{}", pass).to_json()}});

    auto breakdown = getDocumentStorageBreakdown(storage);
    ASSERT_EQ(breakdown.size(), 2u);
    const auto& newest = breakdown[0];
    EXPECT_EQ(newest.fileHash, "h-new");
    EXPECT_EQ(newest.fileName, "new.pdf");
    EXPECT_EQ(newest.lastAccessed, 2000);
    EXPECT_EQ(newest.pdfBytes, 2 * length_of(*pdfs.getRawRecord("h-new")));
    // Key 1 is the h-new annotation, because it was the first record added to this store and the
    // keys are generated in order.
    EXPECT_EQ(newest.annotationsBytes, 2 * length_of(open(schemas::pdfAi())->store("annotations").get(1).value()));
    EXPECT_GT(newest.textCacheBytes, 0u);
    EXPECT_EQ(newest.thumbnailsBytes, 0u);
    EXPECT_EQ(newest.totalBytes, newest.pdfBytes + newest.annotationsBytes + newest.textCacheBytes);
    EXPECT_EQ(breakdown[1].fileName, "old.pdf");
    EXPECT_GT(breakdown[1].thumbnailsBytes, 0u);

    auto total = getTotalStorage(storage);
    // The total is the sum over stored documents, so the annotation for h-unknown is missing from
    // it just as it is from the breakdown.
    EXPECT_EQ(total.used, breakdown[0].totalBytes + breakdown[1].totalBytes);
    EXPECT_EQ(total.limit, 1000 * MB);
    EXPECT_FALSE(checkStorageBeforeUpload(storage, 10 * MB).shouldWarn);

    auto summary = getLocalDataSummary(storage);
    // Unlike the breakdown, the summary counts annotations whether or not their PDF is stored, so
    // h-unknown is included. cachedDocuments is 1 although two PDFs are stored, since just h-new
    // has cached text.
    EXPECT_EQ(summary.totalAnnotations, 2u);
    EXPECT_EQ(summary.cachedDocuments, 1u);

    // Deleting one document's data leaves its OCR text and the other document alone.
    deleteDocumentData(storage, "h-new");
    EXPECT_FALSE(pdfs.getRawRecord("h-new"));
    EXPECT_EQ(open(schemas::pdfAi())->store("annotations").countByIndex("fileHash", "h-new"), 0u);
    EXPECT_EQ(open(schemas::textCache())->store("documents").count(), 0u);
    EXPECT_EQ(open(schemas::pdfAi())->store("ocr_cache").count(), 1u);
    ASSERT_EQ(getDocumentStorageBreakdown(storage).size(), 1u);
}

TEST_F(AccountingTest, WipeLeavesNothingBehind) {
    // The marker goes in once as a value and once as part of a key, so that a wipe clearing values
    // but leaving key names behind would be noticed.
    storage.kv().set("kelvra_theme", kMarker);
    storage.kv().set(std::string("kelvra:") + kMarker, "1");
    storage.secrets().set(kVeniceApiKey, kMarker);
    storage.passphrases().getOrCreateAutoPassphrase();
    storage.session().set_custom_passphrase(std::string("Custom-") + kMarker);
    // Every database, some with clear text, one held open by a cached connection of ours.
    for (const auto* schema : schemas::all()) {
        auto db = storage.databases().cached(*schema);
        // One record in the first store is enough to put the marker into that database's file.
        // Fields a schema does not index are simply kept in the record.
        const auto& store = schema->stores.front();
        json record = {{"fileHash", kMarker}, {"text", kMarker}, {"updatedAt", 1}};
        // Key fields carry the marker too, so it also reaches the key columns. A store that
        // generates its keys must not be handed a text key, hence the erase that follows; such a
        // key is a single field, keyPath[0].
        for (const auto& field : store.keyPath) record[field] = std::string(kMarker) + field;
        if (store.autoIncrement) record.erase(store.keyPath[0]);
        db->store(store.name).put(record);
    }
    // This name is not taken from the schema list, so the wipe has to find the database by what is
    // on disk. The handle is a temporary and closes at the end of the statement.
    Database::open(dir.path(), DatabaseSchema{"pdf-old-release", 1, {{"legacy", {"id"}, true, {}}}, {}})
        ->store("legacy")
        .add({{"note", kMarker}});
    storage.databases().cached(schemas::pdfStorage());  // held open while the wipe runs

    int hook_calls = 0;
    DataWiper wiper(storage, [&] { ++hook_calls; });
    auto result = wiper.wipeAllUserData();
    EXPECT_TRUE(result.success) << nlohmann::json(result.errors).dump();
    // Comparing whole vectors fixes the order of the steps as well as their names. The hook given
    // to the wiper is what the websiteData step runs.
    EXPECT_EQ(result.clearedStorages,
              (std::vector<std::string>{"localStorage", "sessionStorage", "indexedDB", "secretStore", "websiteData"}));
    EXPECT_TRUE(result.failedStorages.empty());
    // 2 keys (plus the custom-mode flag) + 2 session items + 11 databases + 2 secrets
    EXPECT_EQ(result.totalItemsRemoved, 3u + 2u + 11u + 2u);
    EXPECT_EQ(hook_calls, 1);
    auto j = result.to_json();
    EXPECT_EQ(j["metric"]["name"], "data_wipe_duration");
    EXPECT_EQ(j["metric"]["tags"], (json{{"success", true}, {"storagesCleared", 5}, {"storagesFailed", 0}}));

    // The file search comes before the checks that use the storage again, so it sees the directory
    // as the wipe left it.
    EXPECT_FALSE(any_file_contains(kMarker));
    EXPECT_FALSE(any_file_contains(storage.passphrases().peekAutoPassphrase().value_or("none")));
    EXPECT_EQ(storage.kv().count(), 0u);
    EXPECT_TRUE(storage.databases().list_databases().empty());
    EXPECT_EQ(storage.secrets().count(), 0u);
    EXPECT_EQ(storage.session().item_count(), 0u);
    // The next use starts afresh: a new automatic passphrase, empty databases.
    EXPECT_EQ(getLocalDataSummary(storage).totalAnnotations, 0u);
    // The custom passphrase set above had switched the mode, so Auto here shows that the wipe
    // reset the session too.
    EXPECT_EQ(storage.session().state().mode, EncryptionSession::Mode::Auto);
}

TEST_F(AccountingTest, WipeReportsFailedStepsAndWhatRemains) {
    storage.kv().set("k", "v");
    storage.databases().cached(schemas::chat())->store("conversations").put({{"id", "chat_1_a"}, {"updatedAt", 1}});
    // Another program holds "kelvra-chat" open: its deletion is blocked.
    sqlite3* other = nullptr;
    sqlite3_open((dir.path() / "kelvra-chat.sqlite").c_str(), &other);
    // sqlite3_open alone does not read the file. Running a query makes the connection really take
    // hold of the database, which is what blocks the deletion.
    sqlite3_exec(other, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    // Kept far below the step limit set further down, so the blocked deletion gives up by itself
    // and the indexedDB step does not time out.
    storage.databases().delete_blocked_ms = 100;

    auto release = std::make_shared<std::promise<void>>();
    std::shared_future<void> released = release->get_future().share();
    int step = 0;
    // The hook fails in two ways: the first wipe gets an exception, the second a call that does
    // not return. It holds its own copy of the shared future, so waiting on it does not depend on
    // the local variable.
    DataWiper wiper(storage, [&step, released] {
        if (++step == 1) throw std::runtime_error("WebKit is gone");
        released.wait();  // never answers in time
    });
    // Long enough for every real step on a busy machine (a 0.3 s limit timed the local storage's
    // clean-up out too); only the step that never answers reaches it.
    wiper.step_limit = std::chrono::milliseconds(2000);
    testing::internal::CaptureStderr();
    auto first = wiper.wipeAllUserData();
    auto second = wiper.wipeAllUserData();
    auto log = testing::internal::GetCapturedStderr();
    // Lets the stuck hook return before the test ends, since it holds step by reference. Both
    // wipes are over by now, so this cannot turn the timeout into a success.
    release->set_value();
    sqlite3_close(other);

    EXPECT_FALSE(first.success);
    EXPECT_EQ(first.failedStorages, std::vector<std::string>{"websiteData"});
    // indexedDB is among the four cleared steps although one deletion was blocked. What remains is
    // reported by the verification afterwards, as the "still present" error.
    EXPECT_EQ(first.clearedStorages.size(), 4u);
    EXPECT_EQ(first.errors,
              (std::vector<std::string>{"Failed to clear websiteData: WebKit is gone", "1 IndexedDB databases still present"}));
    EXPECT_EQ(second.errors.front(), "Failed to clear websiteData: websiteData timed out after 2s");
    EXPECT_NE(log.find("Deletion of database kelvra-chat is blocked"), std::string::npos);
    EXPECT_NE(log.find("Data wipe verification failed: 1 IndexedDB databases still present"), std::string::npos);
    EXPECT_NE(log.find("Cleared localStorage: 1 items"), std::string::npos);
    EXPECT_EQ(first.to_json()["metric"]["tags"]["storagesFailed"], 1);
}

// A step that overruns its limit goes on, but one that works on the storage never past the
// wiper that started it: the storage (the engine) may be gone right after.
TEST_F(AccountingTest, AnOverrunningStepEndsBeforeItsWiperDoes) {
    storage.databases().cached(schemas::chat())->store("conversations").put({{"id", "chat_1_a"}, {"updatedAt", 1}});
    // Another program holds "kelvra-chat" open: deleting it waits longer than the step may take.
    sqlite3* other = nullptr;
    sqlite3_open((dir.path() / "kelvra-chat.sqlite").c_str(), &other);
    sqlite3_exec(other, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    // The deletion waits 1500 ms and the step may take 300 ms, so the wipe returns about 1.2 s
    // before the step is done. The wiper's destructor has to wait out the rest.
    storage.databases().delete_blocked_ms = 1500;
    // Capturing starts before the inner block and ends after it, so that messages written while
    // the wiper is being destroyed are caught as well.
    testing::internal::CaptureStderr();
    {
        DataWiper wiper(storage);
        wiper.step_limit = std::chrono::milliseconds(300);
        auto result = wiper.wipeAllUserData();
        EXPECT_NE(std::find(result.errors.begin(), result.errors.end(),
                            "Failed to clear indexedDB: indexedDB timed out after 0.3s"),
                  result.errors.end())
            << nlohmann::json(result.errors).dump();
    }
    auto log = testing::internal::GetCapturedStderr();
    sqlite3_close(other);
    // The step had finished (it reported the blocked deletion) by the time its wiper was gone.
    EXPECT_NE(log.find("Deletion of database kelvra-chat is blocked"), std::string::npos) << log;
}
