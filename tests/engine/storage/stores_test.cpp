// The thin stores over the named databases: the PDF library, thumbnails, the search-index records
// and extractions.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <nlohmann/json.hpp>

#include "core/user_error.h"
#include "storage/databases.h"
#include "storage/extraction_store.h"
#include "storage/passphrases.h"
#include "storage/pdf_store.h"
#include "storage/schemas.h"
#include "storage/search_index_store.h"
#include "storage/storage_accounting.h"
#include "storage/thumbnail_store.h"
#include "support/earlier_layout.h"
#include "support/storage_fixture.h"

using namespace kelvra;
using namespace kelvra::storage;
using nlohmann::json;

namespace {

// Each test gets a new fixture object, so the stores here start over from whatever StorageFixture
// sets up. That base is constructed before the members below, which is why their initialisers can
// already use its storage.
class StoresTest : public testing::Test, public test::StorageFixture {
protected:
    // Milliseconds since the Unix epoch, which is 2023-11-14T22:13:20Z. The extraction test
    // expects that same instant as text. Tests move time on by adding to this field.
    std::int64_t now = 1'700'000'000'000;
    // Reads now through this at each call, so a later change to now reaches the stores without any
    // sleeping. It must stay declared above the stores, because members are initialised in
    // declaration order and each of the three with a clock takes it in its initialiser.
    Clock clock = [this] { return now; };
    PdfStore pdfs{storage.databases(), storage.passphrases(), clock};
    ThumbnailStore thumbnails{storage.databases(), clock};
    ExtractionStore extractions{storage.databases(), clock};

    static PdfFile pdf(const std::string& name, const std::string& body) {
        return {name, "application/pdf", Bytes(body.begin(), body.end())};
    }
    // Joins the database file and its write-ahead log, since a recent commit may still sit in the
    // log alone. A file that does not exist adds nothing, because reading from a stream that
    // failed to open yields no characters.
    std::string file_text(const std::string& name) {
        std::string all;
        for (const char* suffix : {"", "-wal"}) {
            std::ifstream in(dir.path() / (name + suffix), std::ios::binary);
            all += std::string(std::istreambuf_iterator<char>(in), {});
        }
        return all;
    }
};

}  // namespace

TEST_F(StoresTest, StoringOnePdfTwiceKeepsOneRecordItsCreationAndANewLastOpened) {
    pdfs.storePDF(pdf("Quarterly report.pdf", "%PDF-1.7 first"), "hash1");
    now += 5000;
    // The same hash with another name and body: the record keeps id 1 and its first createdAt,
    // while lastOpened moves on by 5000 and the name and bytes are replaced.
    pdfs.storePDF(pdf("Quarterly report (renamed).pdf", "%PDF-1.7 second"), "hash1");

    auto db = storage.databases().open_fresh(schemas::pdfStorage());
    ASSERT_EQ(db->store("pdfs").count(), 1u);
    auto raw = *pdfs.getRawRecord("hash1");
    EXPECT_EQ(raw["id"], 1);
    EXPECT_EQ(raw["createdAt"], 1'700'000'000'000);
    EXPECT_EQ(raw["lastOpened"], now);
    // The record as stored: clear bookkeeping, envelopes for the bytes and the name.
    std::set<std::string> keys;
    for (auto& [k, v] : raw.items()) keys.insert(k);
    // Comparing the whole key set also proves that no clear fileName or fileData field is left
    // beside the envelopes.
    EXPECT_EQ(keys, (std::set<std::string>{"id", "fileHash", "fileSize", "fileType", "lastOpened", "createdAt", "_encData", "_encName"}));
    EXPECT_TRUE(isEncryptedEnvelope(raw["_encData"]));
    EXPECT_TRUE(isEncryptedEnvelope(raw["_encName"]));
    EXPECT_EQ(file_text("pdf-storage.sqlite").find("Quarterly"), std::string::npos);  // nothing in clear on disk

    auto stored = pdfs.getPDFByHash("hash1");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->fileName, "Quarterly report (renamed).pdf");
    EXPECT_EQ(std::string(stored->fileData.begin(), stored->fileData.end()), "%PDF-1.7 second");
    // "%PDF-1.7 second" has 15 characters and the first body had 14, so the size must follow the
    // replacement.
    EXPECT_EQ(stored->fileSize, 15u);
}

TEST_F(StoresTest, LibraryQueriesAndOlderPlaintextRecords) {
    EXPECT_FALSE(pdfs.getLastPDF());
    EXPECT_FALSE(pdfs.hasRecentPDF());
    pdfs.storePDF(pdf("a.pdf", "AAAA"), "ha");
    now += 1000;
    pdfs.storePDF(pdf("b.pdf", "BB"), "hb");
    // A record from before encryption: name and bytes in clear.
    storage.databases().cached(schemas::pdfStorage())->store("pdfs").add(
        {{"fileHash", "hc"}, {"fileName", "old.pdf"}, {"fileData", {37, 80}}, {"fileSize", 2}, {"lastOpened", now - 5000}, {"createdAt", 1}});
    // The last PDF goes by lastOpened, not by insertion. Counted from the start time, a.pdf is at
    // 0, b.pdf at +1000 and old.pdf at -4000, although old.pdf was added last.
    EXPECT_EQ(pdfs.getLastPDF()->fileName, "b.pdf");
    now += 1000;
    pdfs.updateLastOpened("ha");
    EXPECT_EQ(pdfs.getLastPDF()->fileHash, "ha");
    auto old = pdfs.getPDFByHash("hc");
    EXPECT_EQ(old->fileName, "old.pdf");
    EXPECT_EQ(old->fileData, (Bytes{37, 80}));

    auto stats = pdfs.getStorageStats();
    EXPECT_EQ(stats.pdfCount, 3u);
    // The sizes add up as 4 for "AAAA", 2 for "BB" and 2 for the plaintext record.
    EXPECT_EQ(stats.totalSize, 8u);
    std::set<std::string> names;
    for (auto& p : stats.pdfs) names.insert(p.fileName);
    EXPECT_EQ(names, (std::set<std::string>{"a.pdf", "b.pdf", "old.pdf"}));

    EXPECT_TRUE(pdfs.hasRecentPDF());
    // One day in milliseconds. The newest lastOpened was set at the current time just above, so
    // its age is now exactly 24 hours, and the next check shows that this already counts as not
    // recent.
    now += 86400000;
    EXPECT_FALSE(pdfs.hasRecentPDF());

    // Under another automatic passphrase the bytes no longer open: logged and passed on.
    storage.passphrases().reconcileAutoPassphrase({{"auto_passphrase", std::string(73, 'z')}}, storage.account());
    testing::internal::CaptureStderr();
    // The two calls treat the same failure differently: decryptRecord lets DecryptionError reach
    // its caller, while getPDFByHash turns it into an empty result and logs a line of its own.
    EXPECT_THROW(pdfs.decryptRecord(*pdfs.getRawRecord("hb")), DecryptionError);
    EXPECT_FALSE(pdfs.getPDFByHash("hb"));
    auto log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Failed to decrypt stored PDF:"), std::string::npos);
    EXPECT_NE(log.find("Failed to get PDF by hash:"), std::string::npos);

    // Deleting goes by hash and still works after the passphrase change, when the stored bytes can
    // no longer be opened.
    pdfs.deletePDF("ha");
    EXPECT_FALSE(pdfs.getRawRecord("ha"));
    pdfs.clearAllPDFs();
    EXPECT_EQ(pdfs.getStorageStats().pdfCount, 0u);
}

TEST_F(StoresTest, ALargePdfIsKeptAtItsOwnSize) {
    // 8 MiB, filled below from a fixed seed. The content is the same in every run and has no
    // pattern that could be packed smaller, so the file size reflects how the bytes are stored.
    Bytes body(8 << 20);
    std::mt19937 gen(7);
    for (auto& b : body) b = static_cast<std::uint8_t>(gen());
    pdfs.storePDF({"big.pdf", "application/pdf", body}, "hbig");
    auto restored = pdfs.getLastPDF();
    ASSERT_TRUE(restored);
    EXPECT_TRUE(restored->fileData == body);
    EXPECT_EQ(restored->fileName, "big.pdf");
    storage.databases().closeAll();  // the last connection's close moves the log into the file
    auto size = std::filesystem::file_size(dir.path() / "pdf-storage.sqlite");
    // The limit is 8,388,608 plus one eighth, 9,437,184 bytes. That leaves room for database
    // overhead but not for a text form: Base64 alone would add a third.
    EXPECT_LT(size, body.size() + body.size() / 8) << "the restore copy is kept as text";
}

TEST_F(StoresTest, RestoreCopiesWrittenByEarlierReleasesStillOpen) {
    auto pass = storage.passphrases().getOrCreateAutoPassphrase();
    // Writes bytes as a JSON array of numbers, so the two bytes 37 and 80 become [37,80].
    auto numbers = [](const auto& bytes) { return json(std::vector<int>(bytes.begin(), bytes.end())); };
    auto envelope = [&](const EncryptedEnvelope& e) {
        return json{{"v", 2}, {"iv", numbers(e.iv)}, {"salt", numbers(e.salt)}, {"data", numbers(e.data)}};
    };
    const std::string body = "%PDF-1.4 written by an earlier release";
    json old = {{"id", 1},
                {"fileHash", "h-old"},
                {"fileSize", body.size()},
                {"fileType", "application/pdf"},
                {"lastOpened", now - 1000},
                {"createdAt", 1},
                {"_encData", envelope(encryptBinary(Bytes(body.begin(), body.end()), SealingPassphrase::with_new_salt(pass)))},
                {"_encName", envelope(encryptString("old.pdf", SealingPassphrase::with_new_salt(pass)))}};
    // The old record is put in place before this test makes its first call on pdfs, so the store
    // meets the earlier layout when it starts reading.
    test::write_earlier_layout(dir.path(), schemas::pdfStorage(), {{"pdfs", {old}}});

    // Gives 0 when the breakdown has no entry for the hash, so a missing document fails the
    // comparisons below instead of passing unnoticed.
    auto estimate = [&](const std::string& hash) -> std::uint64_t {
        for (const auto& e : getDocumentStorageBreakdown(storage))
            if (e.fileHash == hash) return e.pdfBytes;
        return 0;
    };
    auto restored = pdfs.getLastPDF();
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->fileName, "old.pdf");
    EXPECT_EQ(std::string(restored->fileData.begin(), restored->fileData.end()), body);
    EXPECT_EQ(pdfs.getStorageStats().pdfs.at(0).fileName, "old.pdf");
    // The estimate is two bytes for each character of the record's JSON text, not the PDF's own
    // size. A data byte 37 inside the array is written as "37," and so counts for 6.
    EXPECT_EQ(estimate("h-old"), 2 * old.dump().size());

    // New copies go beside it; rewriting it keeps its content and its estimate.
    pdfs.storePDF(pdf("new.pdf", "%PDF-1.7 new"), "h-new");
    now += 10;
    // Rewrites the old record with a lastOpened 10 ms after the new PDF's, which makes it the last
    // PDF again. The old and new timestamps both have 13 digits, so the JSON text keeps its length
    // and the estimate below stays equal.
    pdfs.updateLastOpened("h-old");
    restored = pdfs.getLastPDF();
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->fileHash, "h-old");
    EXPECT_EQ(std::string(restored->fileData.begin(), restored->fileData.end()), body);
    EXPECT_EQ(estimate("h-old"), 2 * old.dump().size());
    EXPECT_EQ(pdfs.getPDFByHash("h-new")->fileName, "new.pdf");
}

TEST_F(StoresTest, ThumbnailsReplacePerPageAndComeBackInPageOrder) {
    thumbnails.cacheThumbnail("h", 3, "data:image/jpeg;base64,AAA", 150, 194);
    thumbnails.cacheThumbnail("h", 1, "data:image/jpeg;base64,B", 150, 194);
    now += 10;
    thumbnails.cacheThumbnail("h", 3, "data:image/jpeg;base64,CC", 150, 200);
    thumbnails.cacheThumbnail("other", 1, "x", 1, 1);
    auto pages = thumbnails.getThumbnails("h");
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0]["pageNumber"], 1);
    // Replacing page 3 keeps id 1 from its first insertion but takes the new image, height and
    // createdAt. Stored PDFs differ here, as they keep their first createdAt.
    EXPECT_EQ(pages[1], (json{{"id", 1}, {"fileHash", "h"}, {"pageNumber", 3}, {"thumbnail", "data:image/jpeg;base64,CC"},
                              {"width", 150}, {"height", 200}, {"createdAt", now}}));
    EXPECT_FALSE(thumbnails.getThumbnail("h", 2));
    auto stats = thumbnails.getCacheStats();
    EXPECT_EQ(stats.thumbnailCount, 3u);
    // Sizes count the characters of the data URL: the 23-character prefix plus "CC" is 25, plus
    // "B" is 24, and "x" is 1. The replaced "AAA" image no longer counts.
    EXPECT_EQ(stats.totalSize, 25u + 24u + 1u);
    // With a hash, the pages of that document go and their number is returned; the call without
    // one then finds the single page of "other".
    EXPECT_EQ(thumbnails.clearThumbnails("h"), 2u);
    EXPECT_EQ(thumbnails.clearThumbnails(), 1u);
}

TEST_F(StoresTest, SearchIndexRecords) {
    SearchIndexStore index(storage.databases());
    EXPECT_FALSE(index.isDocumentIndexed("h"));
    index.putPage({{"fileHash", "h"}, {"pageNumber", 2}, {"tokens", {"hello", "world"}}, {"text", "Hello, world"},
                   {"indexedAt", "2024-05-01T12:00:00.000Z"}});
    index.putTokens({{{"fileHash", "h"}, {"token", "hello"}, {"positions", {{{"pageNumber", 2}, {"tokenIndex", 0}, {"charStart", 0}, {"charEnd", 5}}}}},
                     {{"fileHash", "h"}, {"token", "world"}, {"positions", json::array()}}});
    EXPECT_TRUE(index.isDocumentIndexed("h"));
    EXPECT_EQ(index.getPage("h", 2)->at("text"), "Hello, world");
    EXPECT_EQ(index.getToken("h", "hello")->at("positions").size(), 1u);
    EXPECT_FALSE(index.getToken("h", "absent"));
    // The count covers both kinds of record: one page and two tokens.
    EXPECT_EQ(index.deleteDocument("h"), 3u);
    EXPECT_FALSE(index.isDocumentIndexed("h"));
}

TEST_F(StoresTest, ExtractionsCreateListAndMerge) {
    json bounds = {{"pageNumber", 1}, {"x", 10}, {"y", 20}, {"width", 30}, {"height", 40}};
    auto first = extractions.createExtraction("h", "figure", bounds, "Figure 1");
    now += 1000;
    auto second = extractions.createExtraction("h", "table", bounds, "Table 1");
    EXPECT_EQ(first["id"].get<std::string>().size(), 36u);
    EXPECT_EQ(first["createdAt"], "2023-11-14T22:13:20.000Z");
    auto listed = extractions.listExtractions("h");
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0]["id"], second["id"]);  // newest first

    now += 1000;
    auto id = first["id"].get<std::string>();
    // Seeds a figure with an explanation and a caption, so the next call has one field to
    // overwrite and one to leave alone. The result must hold the new explanation, the added prompt
    // and the untouched caption.
    extractions.updateExtraction(id, {{"figure", {{"explanation", "old"}, {"caption", "kept"}}}});
    auto updated = extractions.setFigureExplanation(id, "A bar chart", "prompt");
    EXPECT_EQ(updated["figure"], (json{{"explanation", "A bar chart"}, {"venicePrompt", "prompt"}, {"caption", "kept"}}));
    // Two steps of 1000 ms after the start time, so :20 becomes :22.
    EXPECT_EQ(updated["updatedAt"], "2023-11-14T22:13:22.000Z");
    EXPECT_EQ(updated["createdAt"], first["createdAt"]);
    EXPECT_EQ(*extractions.getExtraction(id), updated);

    try {
        // The second extraction was created as a table, so it is refused. If no exception came,
        // FAIL would end the test here.
        extractions.setFigureExplanation(second["id"], "x", "y");
        FAIL();
    } catch (const UserError& e) {
        EXPECT_STREQ(e.what(), "Not a figure extraction");
    }
    try {
        extractions.updateExtraction("missing", json::object());
        FAIL();
    } catch (const UserError& e) {
        EXPECT_STREQ(e.what(), "Extraction missing not found");
    }
    extractions.setExtractionTable(second["id"], {{"headers", {"a"}}, {"rows", json::array()}});
    EXPECT_EQ(extractions.getExtraction(second["id"])->at("table")["headers"], json::array({"a"}));
    extractions.deleteExtraction(id);
    EXPECT_EQ(extractions.listExtractions("h").size(), 1u);
}
