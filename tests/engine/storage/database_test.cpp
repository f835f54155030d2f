// The record layer over SQLite: stores, keys, indexes, upgrades, and what concurrent writers and
// a crash leave behind.
#include "storage/database.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <future>
#include <random>
#include <set>
#include <thread>

#include "core/event_bus.h"
#include "storage/databases.h"
#include "storage/envelope.h"
#include "storage/schemas.h"
#include "support/earlier_layout.h"
#include "support/record_text.h"
#include "support/temp_dir.h"

using namespace kelvra;
using namespace kelvra::storage;
using kelvra::test::as_numbers;
using nlohmann::json;

namespace {

// Opens the file with plain SQLite, independent of the record layer. The first row is "ok" for an
// intact file and otherwise describes a problem; "?" means that no row came back. The text is
// copied into out before the statement is finalized, because the column pointer is valid only
// until then.
std::string integrity(const std::filesystem::path& file) {
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &s, nullptr);
    std::string out = sqlite3_step(s) == SQLITE_ROW ? reinterpret_cast<const char*>(sqlite3_column_text(s, 0)) : "?";
    sqlite3_finalize(s);
    sqlite3_close(db);
    return out;
}

// "pdf-ai" as an older release left it.
DatabaseSchema old_pdf_ai(int version, bool with_index) {
    // One store whose "id" key is generated, and no index unless asked for. Version and index vary
    // independently, so a test can pick the state from which its upgrade starts.
    DatabaseSchema s{"pdf-ai", version, {{"annotations", {"id"}, true, {}}}, {}};
    if (with_index) s.stores[0].indexes.push_back({"fileHash", {"fileHash"}, false});
    return s;
}

// iv and data are plain arrays of numbers and there is no "v" field, which is the shape
// annotations had before envelopes.
json legacy_annotation(const std::string& hash) { return {{"fileHash", hash}, {"iv", {1, 2, 3}}, {"data", {4, 5}}}; }

// std::mt19937 yields the same sequence for the same seed everywhere, so a failure can be
// repeated. The cast keeps the low 8 bits of each number, and different seeds keep the fields of
// one record distinct.
Bytes random_bytes(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    Bytes out(n);
    for (auto& b : out) b = static_cast<std::uint8_t>(gen());
    return out;
}

}  // namespace

TEST(Database, StoresKeepRecordsExactlyWithKeysAndIndexes) {
    test::TempDir dir;
    auto db = Database::open(dir.path(), schemas::thumbnails());
    auto thumbs = db->store("thumbnails");
    // The thumbnail text contains a quote and an SQL statement, which would break the insert if
    // values were pasted into the SQL. The other fields cover a fraction, an integer beyond 32
    // bits and nesting.
    json rec = {{"fileHash", "ab"}, {"pageNumber", 2}, {"thumbnail", "data:image/jpeg;base64,/9j/'); DROP TABLE x;--"},
                {"width", 150}, {"height", 194.5}, {"createdAt", 1700000000000}, {"nested", {{"a", {1, 2}}}}};
    auto id = thumbs.add(rec);
    EXPECT_EQ(id, 1);
    rec["id"] = 1;  // the generated key is written into the record
    EXPECT_EQ(thumbs.get(1), rec);
    EXPECT_EQ(thumbs.add({{"fileHash", "ab"}, {"pageNumber", 1}}), 2);
    EXPECT_EQ(thumbs.add({{"fileHash", "cd"}, {"pageNumber", 1}}), 3);

    // Unique compound index: a second record for page (ab, 2) is refused, and nothing changes.
    EXPECT_THROW(thumbs.add({{"fileHash", "ab"}, {"pageNumber", 2}}), ConstraintError);
    // ("zz", 9) is a new pair, so it is the existing key 1 alone that makes this add fail. add
    // does not replace; that is what put is for.
    EXPECT_THROW(thumbs.add({{"id", 1}, {"fileHash", "zz"}, {"pageNumber", 9}}), ConstraintError);  // key exists
    EXPECT_EQ(thumbs.count(), 3u);
    // put replaces by key; index columns follow the new record.
    thumbs.put({{"id", 2}, {"fileHash", "cd"}, {"pageNumber", 2}});
    EXPECT_EQ(thumbs.countByIndex("fileHash", "cd"), 2u);
    EXPECT_EQ(thumbs.getByIndex("fileHash_pageNumber", json::array({"ab", 2}))->at("id"), 1);
    EXPECT_EQ(thumbs.getByIndex("fileHash_pageNumber", json::array({"ab", 1})), std::nullopt);

    // A record without an indexed field is stored but not indexed.
    thumbs.add({{"note", "no hash"}});
    // A query without a value walks the whole index. It gives records 1 to 3, while getAll also
    // returns the fourth, which has no fileHash.
    EXPECT_EQ(thumbs.getAllByIndex("fileHash", ObjectStore::IndexQuery{}).size(), 3u);
    EXPECT_EQ(thumbs.getAll().size(), 4u);

    // The three parts are the value to match, descending order and a limit of one. Records 2 and 3
    // share the value "cd", so the primary key decides between them and 3 comes first.
    ObjectStore::IndexQuery newest{json("cd"), true, 1};
    EXPECT_EQ(thumbs.getAllByIndex("fileHash", newest).at(0)["id"], 3);
    EXPECT_EQ(thumbs.removeByIndex("fileHash", "cd"), 2u);
    // Key 4 belongs to the record without a hash. The refused add for page (ab, 2) came before it
    // and did not use up a number.
    EXPECT_EQ(thumbs.getAllKeys(), (json::array({1, 4})));
    EXPECT_EQ(thumbs.clear(), 2u);
    // Keys are never reused, as with any key generator.
    EXPECT_EQ(thumbs.add({{"fileHash", "ef"}, {"pageNumber", 1}}), 5);
    EXPECT_THROW(db->store("nope"), std::out_of_range);
    EXPECT_THROW(thumbs.getAllByIndex("nope", "x"), std::out_of_range);
}

TEST(Database, CompoundAndGivenKeysAndDigests) {
    test::TempDir dir;
    auto db = Database::open(dir.path(), schemas::searchIndex());
    auto pages = db->store("pageIndexes");
    // Inserted out of order on purpose. As text the pages would sort 10, 2, 9, so the check below
    // fails if key parts are compared as strings.
    for (int p : {10, 9, 2})
        pages.put({{"fileHash", "h"}, {"pageNumber", p}, {"tokens", {"a"}}, {"text", "A"}, {"indexedAt", "2024-01-01T00:00:00.000Z"}});
    // The same compound key (h, 9) replaces the record as a whole: the new one has no indexedAt,
    // and nothing is merged in from the old one. Three records remain, two after the removal
    // below.
    pages.put({{"fileHash", "h"}, {"pageNumber", 9}, {"tokens", {"b"}}, {"text", "B"}});  // replaces
    // Numbers order as numbers, not as text.
    std::vector<int> order;
    for (auto& r : pages.getAllByIndex("fileHash", "h")) order.push_back(r["pageNumber"]);
    EXPECT_EQ(order, (std::vector<int>{2, 9, 10}));
    EXPECT_EQ(pages.get(json::array({"h", 9}))->at("text"), "B");
    // This store does not generate keys, so a record lacking part of its key is refused and not
    // completed. Lookups are equally strict about getting both parts.
    EXPECT_THROW(pages.put({{"fileHash", "h"}}), std::invalid_argument);  // no key
    EXPECT_THROW(pages.get("h"), std::invalid_argument);                  // half a key
    pages.remove(json::array({"h", 10}));
    EXPECT_EQ(pages.count(), 2u);

    // Digests come in key order, here page 2 and then page 9. A requested field that a record
    // lacks is left out, not given as null, so "missing" does not appear.
    auto digests = pages.digest({"pageNumber", "tokens", "missing"});
    ASSERT_EQ(digests.size(), 2u);
    EXPECT_EQ(digests[0].fields, (json{{"pageNumber", 2}, {"tokens", {"a"}}}));
    EXPECT_EQ(digests[1].jsonLength, pages.get(json::array({"h", 9}))->dump().size());
}

TEST(Database, BytesInRecordsAreStoredAsBytesAndReadBackExactly) {
    test::TempDir dir;
    const auto big = random_bytes(4 << 20, 1);
    // Byte values are placed where a walk over the record could miss them: nested, tagged with a
    // subtype, empty, inside an array, and under a key with "/" and "~", which JSON pointers must
    // escape. "numbers" is an ordinary array and must not come back as bytes.
    json rec = {{"fileHash", "h"},
                {"_encData", {{"v", 2}, {"iv", json::binary(random_bytes(12, 2))}, {"salt", json::binary(random_bytes(16, 3))},
                              {"data", json::binary(big)}}},
                {"tagged", json::binary({1, 2}, 7)},
                {"empty", json::binary({})},
                {"list", json::array({json::binary({0, 255}), nullptr, {{"k/~", json::binary({9})}}})},
                {"numbers", {1, 2, 3}}};
    {
        auto db = Database::open(dir.path(), schemas::pdfStorage());
        auto pdfs = db->store("pdfs");
        // The generated key is put into rec as well, because add writes it into the stored record
        // and the comparisons are for exact equality.
        rec["id"] = pdfs.add(rec);
        // (EXPECT_TRUE: a failure would print megabytes.)
        EXPECT_TRUE(pdfs.get(1) == rec);
        EXPECT_TRUE(pdfs.getByIndex("fileHash", "h") == rec);
        // A replacement with other bytes (and fewer of them) is exact too.
        json smaller = rec;
        // Going from 4 MiB to 100 bytes and dropping "list" shows that a replacement also discards
        // byte values the new record does not have. Anything left over would turn up in getAll.
        smaller["_encData"]["data"] = json::binary(random_bytes(100, 4));
        smaller.erase("list");
        pdfs.put(smaller);
        EXPECT_EQ(pdfs.getAll(), std::vector<json>{smaller});
        pdfs.put(rec);
        EXPECT_TRUE(pdfs.getAll() == std::vector<json>{rec});
    }
    // On disk the bytes take their own size, not the several times more of numbers in text (the
    // last connection's close moves everything into the main file).
    auto size = std::filesystem::file_size(dir.path() / "pdf-storage.sqlite");
    // The limit is 4,194,304 bytes plus an eighth, 4,718,592. Written as decimal numbers with
    // commas, random bytes take about 3.6 characters each, some 15 million in all, so text storage
    // cannot slip under it.
    EXPECT_LT(size, big.size() + big.size() / 8) << "bytes stored as text";
    EXPECT_TRUE(Database::open(dir.path(), schemas::pdfStorage())->store("pdfs").get(1) == rec);
}

TEST(Database, ARemovedRecordLeavesNoneOfItsBytesOnDisk) {
    const std::string marker = "MARKER-bytes-5c1e9";
    Bytes marked;
    // 2000 copies of the 18-character marker make 36,000 bytes, well over SQLite's default page
    // size of 4096, so the value covers many pages and each of them has to be cleaned.
    for (int i = 0; i < 2000; ++i) marked.insert(marked.end(), marker.begin(), marker.end());
    // The number is how many of the two records remain. Replacing a record by one without bytes
    // leaves both, yet the old bytes must be gone just as after a removal.
    struct Case {
        const char* how;
        std::function<void(ObjectStore&)> remove;
        std::size_t left;  // records
    } cases[] = {
        {"remove", [](ObjectStore& s) { s.remove(1); }, 1},
        {"removeByIndex", [](ObjectStore& s) { s.removeByIndex("fileHash", "h"); }, 1},
        {"clear", [](ObjectStore& s) { s.clear(); }, 0},
        {"put without bytes", [](ObjectStore& s) { s.put({{"id", 1}, {"fileHash", "h"}}); }, 2},
    };
    for (const auto& c : cases) {
        // A new directory for each case keeps the files of one from hiding or causing a match in
        // the next. It also makes the generated keys start at 1, which remove(1) and the put rely
        // on.
        test::TempDir dir;
        {
            // The inner block closes the database before its files are read, so the search sees
            // what stays on disk after the last connection is gone.
            auto db = Database::open(dir.path(), schemas::pdfStorage());
            auto pdfs = db->store("pdfs");
            pdfs.add({{"fileHash", "h"}, {"_encData", {{"data", json::binary(marked)}}}});
            pdfs.add({{"fileHash", "other"}, {"data", json::binary({1, 2, 3})}});
            c.remove(pdfs);
            EXPECT_EQ(pdfs.count(), c.left) << c.how;
            if (c.left) {
                EXPECT_EQ(pdfs.getByIndex("fileHash", "other")->at("data"), json::binary({1, 2, 3})) << c.how;
            }
        }
        // All files in the directory are searched, not just the main one. SQLite can leave deleted
        // content in free pages or in its write-ahead log, where no query would show it.
        std::string on_disk;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
            std::ifstream in(entry.path(), std::ios::binary);
            on_disk += std::string(std::istreambuf_iterator<char>(in), {});
        }
        EXPECT_EQ(on_disk.find(marker), std::string::npos) << c.how;
    }
}

TEST(Database, DigestsGiveFieldsWithTheirBytesAndTheRecordsTextLength) {
    test::TempDir dir;
    auto db = Database::open(dir.path(), schemas::pdfStorage());
    auto pdfs = db->store("pdfs");
    const auto p = SealingPassphrase::with_new_salt("p");
    auto name = encryptString("Quarterly — report.pdf", p).to_json();
    // One record has its name and content encrypted and the other has both in clear, so the two
    // shapes have different fields to find and different ways of holding bytes.
    json a = {{"fileHash", "a"}, {"fileSize", 3}, {"_encName", name}, {"_encData", encryptBinary(random_bytes(5000, 5), p).to_json()}};
    json b = {{"fileHash", "b"}, {"fileName", "plain — é.pdf"}, {"fileData", {37, 80}}};
    pdfs.add(a);
    pdfs.add(b);
    auto digests = pdfs.digest({"fileSize", "_encName", "fileName"});
    ASSERT_EQ(digests.size(), 2u);
    // Each digest has just the requested fields its record contains: the first has no fileName,
    // the second neither fileSize nor _encName. Envelopes arrive complete, so a name can be
    // decrypted without loading the file's content.
    EXPECT_EQ(digests[0].fields, (json{{"fileSize", 3}, {"_encName", name}}));
    EXPECT_EQ(decryptString(digests[0].fields["_encName"], "p"), "Quarterly — report.pdf");
    EXPECT_EQ(digests[1].fields, (json{{"fileName", "plain — é.pdf"}}));
    // The length (in characters) of the record's JSON text, bytes written as numbers: what the
    // storage estimate has always counted.
    for (std::size_t i = 0; i < 2; ++i) {
        // Keys were generated from 1 in the order of adding, so digest i belongs to record i + 1.
        // as_numbers writes the bytes as arrays of numbers before the text is measured.
        auto text = as_numbers(pdfs.get(static_cast<int>(i + 1)).value()).dump();
        // UTF-8 continuation bytes have the form 10xxxxxx, and skipping them counts characters.
        // "plain — é.pdf" is 16 bytes but 13 characters, because the dash takes three bytes and
        // "é" two.
        auto characters = std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; });
        EXPECT_EQ(digests[i].jsonLength, static_cast<std::size_t>(characters)) << i;
    }
}

TEST(Database, RecordsOfTheEarlierTextLayoutStillReadAndMoveOnRewrite) {
    test::TempDir dir;
    auto env = encryptString("{\"page\":1}", SealingPassphrase::with_new_salt("p"));
    // Turns bytes into an array of integers, the form in which the earlier layout kept them inside
    // the record's text.
    auto numbers = [](const auto& bytes) { return json(std::vector<int>(bytes.begin(), bytes.end())); };
    // An annotation (envelope fields at the top level), one before envelopes, and a record with an
    // envelope inside and other arrays of small numbers that are not bytes.
    json annotation = {{"id", 1}, {"fileHash", "h"}, {"v", 2}, {"iv", numbers(env.iv)}, {"salt", numbers(env.salt)},
                       {"data", numbers(env.data)}};
    json before_envelopes = {{"id", 2}, {"fileHash", "h"}, {"iv", {1, 2, 3}}, {"data", {4, 5}}};
    json nested = {{"id", 3},
                   {"fileHash", "é"},
                   {"_enc", {{"v", 2}, {"iv", numbers(env.iv)}, {"salt", numbers(env.salt)}, {"data", numbers(env.data)}}},
                   {"pages", {1, 2, 300}},
                   {"empty", json::array()}};
    test::write_earlier_layout(dir.path(), old_pdf_ai(8, true), {{"annotations", {annotation, before_envelopes, nested}}});

    // Opened with the version the file was written with, so no version upgrade takes part. The
    // layout has to be recognized when a record is read.
    auto db = Database::open(dir.path(), old_pdf_ai(8, true));
    auto store = db->store("annotations");
    auto read = store.getAllByIndex("fileHash", "h");
    ASSERT_EQ(read.size(), 2u);
    // as_numbers gives both sides the same form, so the comparison holds whether a field comes
    // back as bytes or as an array of numbers.
    EXPECT_EQ(as_numbers(read[0]), annotation);
    EXPECT_EQ(as_numbers(read[1]), before_envelopes);
    EXPECT_EQ(as_numbers(*store.get(3)), nested);
    EXPECT_EQ(decryptString(*store.get(3)->find("_enc"), "p"), "{\"page\":1}");
    // A digest without fields yields just the lengths. The lambda is called before and after the
    // rewrite, to show that the storage estimate does not jump when a record changes layout.
    auto lengths = [&] {
        std::vector<std::size_t> out;
        for (const auto& d : store.digest({})) out.push_back(d.jsonLength);
        return out;
    };
    const std::vector<std::size_t> expected = {annotation.dump().size(), before_envelopes.dump().size(), nested.dump().size() - 1};
    EXPECT_EQ(lengths(), expected);  // characters: "é" is one

    // Written back, each reads as it read before, and counts the same.
    for (int id : {1, 2, 3}) {
        // Reading a record and putting it back is what moves it to the current layout; the checks
        // after the loop then compare with the original values and not merely with this first
        // reading.
        auto r = *store.get(id);
        store.put(r);
        EXPECT_EQ(store.get(id), r) << id;
    }
    EXPECT_EQ(as_numbers(*store.get(1)), annotation);
    EXPECT_EQ(as_numbers(*store.get(3)), nested);
    EXPECT_EQ(lengths(), expected);
}

TEST(Database, FilesArePrivateAndVersionsOnlyGoUp) {
    test::TempDir dir;
    {
        auto db = Database::open(dir.path(), schemas::pdfStorage());
        db->store("pdfs").add({{"fileHash", "x"}});
        // The -wal and -shm files are there while a connection is open, so the check has to run
        // inside this block. The log holds record content as well and needs the same protection as
        // the main file.
        for (const char* f : {"pdf-storage.sqlite", "pdf-storage.sqlite-wal", "pdf-storage.sqlite-shm"}) {
            struct stat st{};
            ASSERT_EQ(stat((dir.path() / f).c_str(), &st), 0) << f;
            // The mask drops the file type bits from st_mode. 0600 lets the owner read and write
            // and gives nobody else access.
            EXPECT_EQ(st.st_mode & 0777, 0600u) << f;
        }
    }
    auto lower = schemas::pdfStorage();
    // Lower than the version stored in the file, so opening is refused. The reopening below shows
    // that the refused attempt left the record in place.
    lower.version = 0;
    EXPECT_THROW(Database::open(dir.path(), lower), VersionError);
    // Reopening at the same version keeps what is there.
    EXPECT_EQ(Database::open(dir.path(), schemas::pdfStorage())->store("pdfs").count(), 1u);
}

TEST(PdfAiSchema, UpgradesFromOlderFiles) {
    test::TempDir dir;
    Databases dbs(dir.path(), nullptr);
    // Starts from an empty directory and leaves a file at the given version with two annotations,
    // keys 1 and 2. The handle closes on return, so it cannot block the upgrade that follows.
    // Databases opened by an earlier step must be out of scope before the directory is removed,
    // which is why each step has its own block.
    auto with_old = [&](int version, bool index) {
        std::filesystem::remove_all(dir.path());
        std::filesystem::create_directories(dir.path());
        auto old = Database::open(dir.path(), old_pdf_ai(version, index));
        old->store("annotations").add(legacy_annotation("h1"));
        old->store("annotations").add(legacy_annotation("h2"));
    };

    // Version 3: annotations are discarded, the other stores appear.
    with_old(3, false);
    {
        auto db = dbs.open_pdf_ai_for_annotations();
        EXPECT_EQ(db->version(), 8);
        EXPECT_EQ(db->store("annotations").count(), 0u);
        EXPECT_TRUE(db->hasIndex("annotations", "fileHash"));
        EXPECT_TRUE(db->hasIndex("figures", "byPage"));
        EXPECT_TRUE(db->hasIndex("ocr_cache", "byFileHash"));
        EXPECT_EQ(db->store("annotations").add(legacy_annotation("h3")), 1);  // the key generator starts afresh
    }
    // Version 4: the index is added over the annotations it keeps.
    with_old(4, false);
    {
        // Opened directly, without open_pdf_ai_for_annotations, so the steps that add the index
        // belong to the schema itself.
        auto db = Database::open(dir.path(), schemas::pdfAi());
        auto annotations = db->store("annotations");
        EXPECT_EQ(annotations.count(), 2u);
        EXPECT_EQ(annotations.getAllByIndex("fileHash", "h2").size(), 1u);
        // The annotation keeps its key 2 and its content. An index built during the upgrade must
        // cover records that were already there, not just later ones.
        EXPECT_EQ(annotations.getAllByIndex("fileHash", "h2")[0], (json{{"id", 2}, {"fileHash", "h2"}, {"iv", {1, 2, 3}}, {"data", {4, 5}}}));
    }
    // Version 8 without its annotations store: deleted and recreated, figures lost too.
    {
        std::filesystem::remove_all(dir.path());
        std::filesystem::create_directories(dir.path());
        // The file already has version 8, so no upgrade step would run and add the store. Only a
        // check that the store exists can notice the damage.
        DatabaseSchema broken{"pdf-ai", 8, {{"figures", {"id"}, true, {}}}, {}};
        Database::open(dir.path(), broken)->store("figures").add({{"fileHash", "h"}});
        testing::internal::CaptureStderr();
        auto db = dbs.open_pdf_ai_for_annotations();
        auto log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find("Database corrupted - annotations store missing! Recreating..."), std::string::npos);
        EXPECT_EQ(db->store("annotations").count(), 0u);
        EXPECT_EQ(db->store("figures").count(), 0u);
    }
}

TEST(PdfAiSchema, UpgradeBlockedByAnotherConnectionWarnsAndWaits) {
    test::TempDir dir;
    Database::open(dir.path(), old_pdf_ai(4, true))->store("annotations").add(legacy_annotation("h"));
    // Another connection is in the middle of a write.
    sqlite3* other = nullptr;
    sqlite3_open((dir.path() / "pdf-ai.sqlite").c_str(), &other);
    // BEGIN IMMEDIATE takes the write lock at once, without waiting for a first write. The upgrade
    // has to write and therefore cannot proceed until this transaction ends.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

    core::EventBus events;
    std::promise<void> blocked;
    events.subscribe([&](const std::string& name, const json& payload) {
        // A promise can be set once, and a second matching event would throw std::future_error, so
        // the notice is expected a single time for one blocked opening.
        if (name == "kelvra:idb-upgrade-blocked" && payload.is_null()) blocked.set_value();
    });
    Databases dbs(dir.path(), &events);
    // The short busy timeout makes the first attempt give up soon, so the event comes early. The
    // 20 s allowance after that is longer than the 10 s the test waits for the event, so the
    // opening is still pending when it is checked.
    dbs.options.busy_timeout_ms = 100;
    dbs.options.blocked_wait_ms = 20000;
    testing::internal::CaptureStderr();
    // Runs on its own thread because the call does not return until the lock is released, and it
    // is this thread that must release it.
    auto opening = std::async(std::launch::async, [&] { return dbs.open_pdf_ai_for_annotations(); });
    ASSERT_EQ(blocked.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(opening.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);  // still waiting
    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    // get() also rethrows whatever the opening threw, so a failure there fails the test here.
    auto db = opening.get();
    auto log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Database upgrade blocked \u2014 another tab has the DB open at the old version"), std::string::npos);
    EXPECT_EQ(db->version(), 8);
    // The old file was at version 4, from which annotations are kept, so waiting for the lock must
    // not end in a recreated, empty database.
    EXPECT_EQ(db->store("annotations").count(), 1u);
}

TEST(Database, DeletingADatabaseAnotherConnectionHoldsIsBlocked) {
    test::TempDir dir;
    auto held = Database::open(dir.path(), schemas::chat());
    held->store("conversations").put({{"id", "chat_1_abcdef"}, {"updatedAt", 1}});
    // Waits up to 200 ms for the other connection and then gives up. A blocked deletion must leave
    // the files in place, since the holder still uses them.
    EXPECT_EQ(deleteDatabase(dir.path(), "kelvra-chat", 200), DeleteOutcome::Blocked);
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "kelvra-chat.sqlite"));
    // close() releases the file even though the held pointer still exists, so the next attempt
    // goes through.
    held->close();
    EXPECT_EQ(deleteDatabase(dir.path(), "kelvra-chat", 200), DeleteOutcome::Deleted);
    for (const char* f : {"kelvra-chat.sqlite", "kelvra-chat.sqlite-wal", "kelvra-chat.sqlite-shm"})
        EXPECT_FALSE(std::filesystem::exists(dir.path() / f)) << f;
    EXPECT_EQ(deleteDatabase(dir.path(), "kelvra-chat", 200), DeleteOutcome::Deleted);  // nothing to delete
}

TEST(Database, TransactionsCommitWholeOrNotAtAll) {
    test::TempDir dir;
    auto db = Database::open(dir.path(), schemas::collections());
    auto docs = db->store("collection_documents");
    // The first add is valid by itself, but the second breaks the unique index and the exception
    // ends the transaction. Both are undone, so the count below is 0 and not 1, and the exception
    // still reaches the caller.
    EXPECT_THROW(db->transaction([&] {
        docs.add({{"collection_id", 1}, {"file_hash", "a"}});
        docs.add({{"collection_id", 1}, {"file_hash", "a"}});  // unique (collection, hash)
    }),
                 ConstraintError);
    EXPECT_EQ(docs.count(), 0u);
    // transaction passes on what the function returns. The count runs before the commit and sees
    // both new records, because a connection can read its own uncommitted writes.
    auto n = db->transaction([&] {
        docs.add({{"collection_id", 1}, {"file_hash", "a"}});
        docs.add({{"collection_id", 2}, {"file_hash", "a"}});
        return docs.countByIndex("by_file_hash", "a");
    });
    EXPECT_EQ(n, 2u);
}

TEST(Database, ConcurrentWritersInThreadsAndAProcessLoseNothing) {
    test::TempDir dir;
    Database::open(dir.path(), schemas::extractions());  // created before anyone races
    constexpr int kPerWriter = 150;
    auto write_batch = [&](const std::string& who) {
        // Opened inside the function so that the child process and the two threads each get their
        // own connection. A SQLite connection must not be carried across fork().
        auto db = Database::open(dir.path(), schemas::extractions());  // its own connection
        auto store = db->store("extractions");
        for (int i = 0; i < kPerWriter; ++i) {
            // Every third round writes two records in one transaction. For i from 0 to 149 that is
            // 50 rounds, so a writer leaves 150 + 50 = 200 records, the number expected at the
            // end.
            if (i % 3 == 0) {
                db->transaction([&] {
                    store.put({{"id", who + "-" + std::to_string(i)}, {"fileHash", who}, {"type", "table"}});
                    store.put({{"id", who + "-" + std::to_string(i) + "b"}, {"fileHash", who}, {"type", "batch"}});
                });
            } else {
                store.put({{"id", who + "-" + std::to_string(i)}, {"fileHash", who}, {"type", "figure"}});
            }
        }
    };
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    // Forked before the threads start: a child gets a copy of the calling thread alone, and a lock
    // held by another thread at that moment would stay locked in it.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        char c;
        // The child waits for one byte, which the parent sends just before starting its threads,
        // so the three writers overlap.
        if (read(go[0], &c, 1) != 1) _exit(2);
        try {
            write_batch("proc");
        } catch (...) {
            // _exit leaves without running the test program's exit handlers or returning into the
            // test in the child. The code tells the parent what happened: 2 for no start signal, 3
            // for an exception while writing.
            _exit(3);
        }
        _exit(0);
    }
    ASSERT_EQ(write(go[1], "g", 1), 1);
    std::thread a([&] { write_batch("t1"); });
    std::thread b([&] { write_batch("t2"); });
    a.join();
    b.join();
    int status = 0;
    waitpid(child, &status, 0);
    close(go[0]);
    close(go[1]);
    // Checked before the counts, so a child that failed shows up by its exit code and not as
    // missing records.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    auto db = Database::open(dir.path(), schemas::extractions());
    auto store = db->store("extractions");
    for (const char* who : {"proc", "t1", "t2"})
        EXPECT_EQ(store.countByIndex("fileHash", who), static_cast<std::size_t>(kPerWriter + kPerWriter / 3)) << who;
    EXPECT_EQ(integrity(dir.path() / "pdf-extractions.sqlite"), "ok");
}

TEST(Database, KilledWriterLeavesIntactDatabasesWithEveryAcknowledgedWrite) {
    test::TempDir dir;
    int acks[2];
    ASSERT_EQ(pipe(acks), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(acks[0]);
        try {
            // Writes into three databases in turn, acknowledging each committed write by its number.
            Databases dbs(dir.path(), nullptr);
            auto ai = dbs.cached(schemas::pdfAi());
            auto thumbs = dbs.cached(schemas::thumbnails());
            auto pdfs = dbs.cached(schemas::pdfStorage());
            std::string blob(20000, 'x');
            // Runs until the process is killed. A number is sent after its write has returned, so
            // a number the parent has read stands for a committed record. The remainder by 3 picks
            // the database: 1 for thumbnails, 2 for PDFs, 0 for annotations.
            for (std::int64_t i = 1;; ++i) {
                switch (i % 3) {
                    case 0:
                        // Two stores change in one transaction under the same number, so a kill
                        // between the two writes would show as an OCR record without its
                        // annotation.
                        ai->transaction([&] {
                            ai->store("annotations").add({{"fileHash", "h"}, {"n", i}, {"data", blob}});
                            ai->store("ocr_cache").put({{"id", "h:" + std::to_string(i)}, {"fileHash", "h"}, {"n", i}});
                        });
                        break;
                    case 1:
                        thumbs->store("thumbnails").add({{"fileHash", "h"}, {"pageNumber", i}, {"thumbnail", blob}});
                        break;
                    default:
                        pdfs->store("pdfs").add({{"fileHash", std::to_string(i)}, {"n", i}, {"_encData", blob}});
                }
                // Eight bytes are well below PIPE_BUF, so a write to the pipe is atomic and the
                // parent does not read half a number.
                if (write(acks[1], &i, sizeof i) != sizeof i) _exit(1);
            }
        } catch (...) {
            _exit(2);
        }
    }
    // The parent must give up its own copy of the writing end. Otherwise the second read loop
    // would not reach the end of the pipe after the child is dead and would wait forever.
    close(acks[1]);
    std::int64_t last = 0, n = 0;
    while (last < 300 && read(acks[0], &n, sizeof n) == sizeof n) last = n;
    // SIGKILL cannot be caught, so the child closes nothing and rolls nothing back. At least 300
    // acknowledged writes mean about 100 in each database before that happens.
    kill(child, SIGKILL);
    // Acknowledgements still in the pipe were committed too.
    while (read(acks[0], &n, sizeof n) == sizeof n) last = n;
    close(acks[0]);
    waitpid(child, nullptr, 0);
    // Tells a child that stopped early by itself from one that was killed while writing.
    ASSERT_GE(last, 300);

    for (const char* f : {"pdf-ai.sqlite", "pdf-thumbnails.sqlite", "pdf-storage.sqlite"})
        EXPECT_EQ(integrity(dir.path() / f), "ok") << f;
    auto ai = Database::open(dir.path(), schemas::pdfAi());
    auto thumbs = Database::open(dir.path(), schemas::thumbnails());
    auto pdfs = Database::open(dir.path(), schemas::pdfStorage());
    // The numbers are spread over three databases, so they are gathered in one set before looking
    // for gaps.
    std::set<std::int64_t> present;
    for (auto& r : ai->store("annotations").getAll()) present.insert(r["n"].get<std::int64_t>());
    for (auto& r : ai->store("ocr_cache").getAll()) EXPECT_TRUE(present.count(r["n"].get<std::int64_t>()));  // both or neither
    for (auto& r : thumbs->store("thumbnails").getAll()) present.insert(r["pageNumber"].get<std::int64_t>());
    for (auto& r : pdfs->store("pdfs").getAll()) present.insert(r["n"].get<std::int64_t>());
    // Checks up to the last acknowledged number and does not ask for equality: the child may have
    // committed one more write and been killed before reporting it.
    for (std::int64_t i = 1; i <= last; ++i) EXPECT_TRUE(present.count(i)) << "acknowledged write " << i << " lost";
}
