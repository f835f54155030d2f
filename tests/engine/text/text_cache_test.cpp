// The text cache over "pdf-text-cache" and the OCR merge from "pdf-ai", on real SQLite and the
// real envelope.
#include <gtest/gtest.h>

#include <cstdint>
#include <latch>
#include <nlohmann/json.hpp>
#include <thread>

#include "storage/databases.h"
#include "storage/envelope.h"
#include "storage/passphrases.h"
#include "storage/schemas.h"
#include "support/pdf_builder.h"
#include "support/record_text.h"
#include "support/storage_fixture.h"
#include "text/chunking.h"
#include "text/ocr_texts.h"
#include "text/page_text_extraction.h"
#include "text/text_cache.h"

using namespace kelvra;
using namespace kelvra::text;
using nlohmann::json;

namespace {

// Exercises the cache of extracted text, summaries and classifications, keyed by file hash,
// together with the merge of stored OCR text into page texts. A test writes through TextCache and
// then reads back either through it or straight from the "documents" store, which shows what is
// really on disk. Records planted directly in that store stand for content the cache itself would
// not write: sealed under another passphrase, in plain text, or damaged. Time comes from a
// variable of the fixture, so expiry is tested without waiting. The last test runs two caches on
// two connections against the same folder.
class TextCacheTest : public testing::Test {
protected:
    test::StorageFixture fx;
    // The cache's clock in milliseconds. The lambda below reads it at each call, so a test moves
    // time by changing this value.
    std::int64_t now = 1'700'000'000'000;
    // Built from fx, so it has to stay declared after it: members are initialised in the order of
    // declaration.
    TextCache cache{fx.storage.databases(), fx.storage.passphrases(), [this] { return now; }};

    // Page 1 has native text only, page 2 has OCR text only.
    std::vector<PageText> pages{compose_page_text(1, "First page", "", ""), compose_page_text(2, "", "", "scanned")};

    // Fetches the stored record without decrypting it; a null value means there is no record for
    // the hash.
    json raw(const std::string& hash) {
        auto r = fx.storage.databases().cached(storage::schemas::textCache())->store("documents").getByIndex("fileHash", hash);
        return r ? *r : json();
    }
    // Adds a record as given, bypassing the cache's encryption and its replacement of an existing
    // record.
    void put_raw(json record) {
        fx.storage.databases().cached(storage::schemas::textCache())->store("documents").add(std::move(record));
    }
};

}  // namespace

TEST_F(TextCacheTest, TextIsStoredEncryptedAndReadBack) {
    auto chunks = extractTextChunks(pages);
    cache.cacheDocumentText("h1", pages, chunks);
    auto doc = cache.getCachedDocument("h1");
    ASSERT_TRUE(doc);
    EXPECT_TRUE(doc->has_text());
    EXPECT_EQ(*doc->pageTexts, pages);
    EXPECT_EQ(*doc->textChunks, chunks);
    EXPECT_EQ(doc->lastModified, now);
    EXPECT_FALSE(doc->summary);

    // On disk only the identity, the time and the id are in clear.
    json r = raw("h1");
    EXPECT_TRUE(storage::isEncryptedEnvelope(r["_enc"]));
    EXPECT_FALSE(r.contains("pageTexts"));
    // Searches the whole serialised record, so page text left in clear under some other field
    // would be found too.
    EXPECT_EQ(r.dump().find("First page"), std::string::npos);
    EXPECT_FALSE(cache.getCachedDocument("other"));
}

TEST_F(TextCacheTest, SummaryAndClassificationLiveUntilTheNextExtraction) {
    // A summary is dropped when the hash has no record. A classification is treated differently
    // and creates one, as a later test shows.
    cache.cacheSummary("h1", "ignored: no record yet");
    EXPECT_FALSE(cache.getCachedDocument("h1"));

    cache.cacheDocumentText("h1", pages, extractTextChunks(pages));
    // Kept to show below that adding a summary and a classification updates the same record
    // instead of adding another.
    const auto id = raw("h1")["id"];
    now += 1000;
    cache.cacheSummary("h1", "A short summary.");
    // The stamp of 0 passed here is not what gets stored: the cache puts in its own clock time,
    // checked below through cachedAt.
    cache.cacheClassification("h1", {"contract", 0.9, "parties and terms", 0});
    EXPECT_EQ(cache.getCachedSummary("h1"), "A short summary.");
    auto c = cache.getCachedClassification("h1");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->type, "contract");
    EXPECT_EQ(c->cachedAt, now);
    auto doc = cache.getCachedDocument("h1");
    EXPECT_EQ(*doc->pageTexts, pages);  // carried through both re-encryptions
    EXPECT_EQ(raw("h1")["id"], id);

    // Classifications expire for readers after 24 hours.
    now += 24LL * 3600 * 1000;
    // At an age of exactly 24 hours, 86,400,000 ms, the entry still counts as fresh; one
    // millisecond more and it has expired.
    EXPECT_TRUE(cache.getCachedClassification("h1"));
    now += 1;
    EXPECT_FALSE(cache.getCachedClassification("h1"));
    // Expiry is decided at reading, against the given maximum age. The entry was hidden, not
    // deleted, so a limit of 48 hours still returns it.
    EXPECT_TRUE(cache.getCachedClassification("h1", 48LL * 3600 * 1000));

    // Re-extraction (after OCR) replaces the record: the OCR text is in, the summary is gone.
    auto after_ocr = std::vector<PageText>{compose_page_text(1, "First page", "", "ocr words"), pages[1]};
    cache.cacheDocumentText("h1", after_ocr, extractTextChunks(after_ocr));
    doc = cache.getCachedDocument("h1");
    EXPECT_EQ((*doc->pageTexts)[0].content, "First page\nocr words");
    EXPECT_EQ((*doc->textChunks)[0].content, "First page\nocr words");
    EXPECT_FALSE(doc->summary);
    EXPECT_FALSE(doc->classification);
}

TEST_F(TextCacheTest, AClassificationAloneIsNoTextHit) {
    cache.cacheClassification("h2", {"invoice", 0.5, "", 0});
    auto doc = cache.getCachedDocument("h2");
    ASSERT_TRUE(doc);
    // The page list is present but empty here, unlike in a record that can't be decrypted, where
    // it is absent. Callers should ask has_text(), which is false in both cases.
    EXPECT_TRUE(doc->pageTexts && doc->pageTexts->empty());
    EXPECT_FALSE(doc->has_text());
    EXPECT_EQ(cache.getCachedClassification("h2")->type, "invoice");
}

TEST_F(TextCacheTest, ARecordThatNoLongerDecryptsIsAMissAndIsReplaced) {
    json content = {{"pageTexts", pages}, {"textChunks", json::array()}, {"summary", "old"}};
    // Sealed under a passphrase that the cache doesn't hold, so the envelope is well formed but
    // can't be opened.
    put_raw({{"fileHash", "h3"}, {"lastModified", 1}, {"_enc", storage::encryptString(content.dump(), storage::SealingPassphrase::with_new_salt("a replaced passphrase")).to_json()}});
    auto doc = cache.getCachedDocument("h3");
    ASSERT_TRUE(doc);
    // The hash is stored outside the envelope, so the record is still found and identified; only
    // its content is missing.
    EXPECT_EQ(doc->fileHash, "h3");
    EXPECT_FALSE(doc->pageTexts);
    EXPECT_FALSE(doc->summary);
    EXPECT_FALSE(doc->has_text());

    cache.cacheDocumentText("h3", pages, {});
    // The text counts as present although no chunks were given, so has_text() does not depend on
    // chunks.
    EXPECT_TRUE(cache.getCachedDocument("h3")->has_text());
}

TEST_F(TextCacheTest, OlderPlaintextRecordsAreReadAsStored) {
    put_raw({{"fileHash", "h4"}, {"lastModified", 5}, {"pageTexts", pages}, {"textChunks", json::array()}, {"summary", "clear"}});
    auto doc = cache.getCachedDocument("h4");
    ASSERT_TRUE(doc);
    EXPECT_EQ(*doc->pageTexts, pages);
    EXPECT_EQ(doc->summary, "clear");
    // Writing the summary again encrypts the record.
    cache.cacheSummary("h4", "new");
    EXPECT_FALSE(raw("h4").contains("pageTexts"));
    EXPECT_EQ(cache.getCachedSummary("h4"), "new");
    // The summary's rewrite has to carry the plain-text pages into the envelope; otherwise adding
    // a summary would lose the text.
    EXPECT_EQ(*cache.getCachedDocument("h4")->pageTexts, pages);
}

TEST_F(TextCacheTest, DamagedFieldsOfAStoredRecordReadAsAbsent) {
    // A record from disk with fields of the wrong type or out of range: the rest of it still
    // reads, the damaged fields as empty or zero, and a damaged stamp counts as expired.
    struct Case {
        const char* name;
        json classification;
        json lastModified;
    };
    // Each row holds a damaged classification and a lastModified for the record around it. The
    // last three stamps test the arithmetic: 1e300 fits no 64-bit integer, the age of INT64_MIN
    // overflows when subtracted from the present time, and UINT64_MAX turns into -1 if simply cast
    // to a signed type.
    const Case cases[] = {
        {"type not a text", {{"type", 5}, {"reasoning", "r"}, {"cachedAt", now}}, 7},
        {"reasoning not a text", {{"type", "t"}, {"reasoning", json::array({1})}, {"cachedAt", now}}, 7},
        {"stamp far beyond range", {{"type", "t"}, {"cachedAt", 1e300}}, 1e300},
        {"stamp at the lowest integer", {{"type", "t"}, {"cachedAt", INT64_MIN}}, -1e300},
        {"stamp past the signed range", {{"type", "t"}, {"cachedAt", UINT64_MAX}}, UINT64_MAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All rows use the hash "d", so the previous record has to go before the next is added.
        cache.clearCache();
        put_raw({{"fileHash", "d"}, {"lastModified", c.lastModified}, {"pageTexts", pages}, {"classification", c.classification}});
        // Declared outside the macro, which wraps its statement in a block of its own; a variable
        // declared in there would be gone afterwards.
        std::optional<CachedDocument> doc;
        ASSERT_NO_THROW(doc = cache.getCachedDocument("d"));
        ASSERT_TRUE(doc);
        EXPECT_EQ(*doc->pageTexts, pages);
        ASSERT_TRUE(doc->classification);
        const auto& got = *doc->classification;
        // A missing key yields null, which is no string, so absent and mistyped fields both expect
        // empty text. In the first row type 5 reads as "" while its reasoning still reads as "r".
        EXPECT_EQ(got.type, c.classification.value("type", json()).is_string() ? "t" : "");
        EXPECT_EQ(got.reasoning, c.classification.value("reasoning", json()).is_string() ? "r" : "");
        // True for the first two rows only, whose stamp is the present time; a damaged text field
        // doesn't make a valid stamp expire.
        const bool fresh = c.classification.value("cachedAt", json()) == json(now);
        EXPECT_EQ(cache.getCachedClassification("d").has_value(), fresh);
        // The valid 7 is kept; a value outside the signed 64-bit range reads as 0 instead of being
        // clamped or wrapped.
        EXPECT_EQ(doc->lastModified, c.lastModified == json(7) ? 7 : 0);
    }
}

TEST_F(TextCacheTest, ClearingAndStatistics) {
    auto emb = fx.storage.databases().cached(storage::schemas::textCache())->store("embeddings");
    emb.add({{"fileHash", "a"}, {"chunkIndex", 0}, {"pageNumber", 1}});
    emb.add({{"fileHash", "b"}, {"chunkIndex", 0}, {"pageNumber", 1}});
    cache.cacheDocumentText("a", pages, {});
    cache.cacheDocumentText("b", pages, {});
    auto stats = cache.getCacheStats();
    EXPECT_EQ(stats.documentCount, 2u);
    EXPECT_EQ(stats.embeddingCount, 2u);
    // The size sums the text of the records in both stores. The two embeddings differ only in a
    // one-letter hash and a one-digit id, so both have the same length and one is counted twice.
    EXPECT_EQ(stats.totalSize, test::record_text(raw("a")).size() + test::record_text(raw("b")).size() +
                                   json({{"fileHash", "a"}, {"chunkIndex", 0}, {"pageNumber", 1}, {"id", 1}}).dump().size() * 2);

    cache.clearCache("a");
    stats = cache.getCacheStats();
    EXPECT_EQ(stats.documentCount, 1u);
    // Clearing by hash also removes the embeddings of that document, and leaves those of "b".
    EXPECT_EQ(stats.embeddingCount, 1u);
    EXPECT_TRUE(cache.getCachedDocument("b"));
    cache.clearCache();
    stats = cache.getCacheStats();
    EXPECT_EQ(stats.documentCount + stats.embeddingCount, 0u);

    // After the connection is forgotten (the wipe deletes the file), the next use starts afresh.
    cache.resetConnection();
    cache.cacheDocumentText("c", pages, {});
    EXPECT_TRUE(cache.getCachedDocument("c"));
}

TEST_F(TextCacheTest, CachedOcrTextJoinsTheNativeTextWithOneLineFeed) {
    auto db = fx.storage.databases().open_fresh(storage::schemas::pdfAi());
    auto ocr = db->store("ocr_cache");
    ocr.put({{"id", "doc:1"}, {"fileHash", "doc"}, {"pageNumber", 1}, {"text", "Scanned stamp"}, {"createdAt", "2024-01-01T00:00:00.000Z"}});
    ocr.put({{"id", "doc:2"}, {"fileHash", "doc"}, {"pageNumber", 2}, {"text", "Second scan"}, {"createdAt", "2024-01-01T00:00:00.000Z"}});
    // A row for the same page number of another document, which must not leak into the result.
    ocr.put({{"id", "other:1"}, {"fileHash", "other"}, {"pageNumber", 1}, {"text", "Not this one"}, {"createdAt", "2024-01-01T00:00:00.000Z"}});
    db.reset();

    // The second page stays without any line, so its text can come from OCR alone.
    test::PageSpec one, two;
    one.lines.push_back({72, 700, 12, "Typed words"});
    auto bytes = std::make_shared<const pdf::Bytes>(test::build_pdf({one, two}));
    ExtractOptions options;
    // Ties the PDF to its OCR rows; the bytes themselves are not hashed to "doc".
    options.fileHash = "doc";
    options.ocrTexts = cached_ocr_reader(fx.storage.databases());
    auto texts = extractPageTexts(bytes, options);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].content, "Typed words\nScanned stamp");
    EXPECT_EQ(texts[0].source, "mixed");
    // With no native text the OCR text stands alone, without a leading line feed.
    EXPECT_EQ(texts[1].content, "Second scan");
    EXPECT_EQ(texts[1].source, "ocr");
    EXPECT_TRUE(read_cached_ocr_texts(fx.storage.databases(), "none").empty());
}

TEST_F(TextCacheTest, TwoWritersAtOnceNeverTripTheUniqueIndexAndTheLastWriteWins) {
    // The second writer has a connection of its own, as another window or process does.
    storage::Databases other_dbs(fx.dir.path(), nullptr);
    TextCache other(other_dbs, fx.storage.passphrases(), [this] { return now; });
    // Creates the passphrase before any thread starts, so both writers seal with the same one and
    // neither has to create it during the race.
    fx.storage.passphrases().getOrCreateAutoPassphrase();
    // Four combinations come round three times each. Round 0 has two classifications and no
    // record, round 1 a classification against new text and no record; rounds 2 and 3 repeat these
    // with a record in place.
    for (int round = 0; round < 12; ++round) {
        const std::string hash = "race-" + std::to_string(round);
        if (round % 4 >= 2) cache.cacheDocumentText(hash, pages, {});  // half the rounds find a record
        const int second = round % 2;  // the second writer classifies too, or replaces the text
        // Holds both threads until the other has arrived, so that the writes overlap as closely as
        // possible.
        std::latch start(2);
        // An exception leaving a thread function would end the whole program. Each thread stores
        // its own in its own slot, and the slots are read only after both joins.
        std::exception_ptr failed[2];
        auto writer = [&](int who, auto&& write) {
            // who and write are copied because they are parameters of a call that may have
            // returned before the thread runs. The latch and the slots are taken by reference,
            // which holds because both threads are joined within the round.
            return std::thread([&, who, write] {
                start.arrive_and_wait();
                try {
                    write();
                } catch (...) {
                    failed[who] = std::current_exception();
                }
            });
        };
        std::thread a = writer(0, [&] { cache.cacheClassification(hash, {"first", 0.5, "", 0}); });
        std::thread b = writer(1, [&] {
            if (second == 0)
                other.cacheClassification(hash, {"second", 0.5, "", 0});
            else
                other.cacheDocumentText(hash, pages, {});
        });
        a.join();
        b.join();
        for (auto& f : failed) {
            try {
                if (f) std::rethrow_exception(f);
            } catch (const std::exception& e) {
                ADD_FAILURE() << "round " << round << ": " << e.what();
            }
        }
        auto doc = cache.getCachedDocument(hash);
        ASSERT_TRUE(doc) << round;
        if (second == 0) {
            ASSERT_TRUE(doc->classification) << round;
            // Either writer may come last, so both results are right; what matters is that one
            // complete classification is there.
            EXPECT_TRUE(doc->classification->type == "first" || doc->classification->type == "second") << round;
            EXPECT_EQ(doc->has_text(), round % 4 >= 2) << round;  // the text survives both merges
        } else {
            EXPECT_TRUE(doc->has_text()) << round;  // whichever came last, the new text is there
        }
    }
}
