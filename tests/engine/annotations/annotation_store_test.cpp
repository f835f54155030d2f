// The encrypted annotation store: records visible only under the passphrase they were made with.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <future>
#include <thread>

#include "annotations/annotation_store.h"
#include "core/event_bus.h"
#include "core/random.h"
#include "storage/database.h"
#include "storage/databases.h"
#include "storage/envelope.h"
#include "storage/schemas.h"
#include "support/temp_dir.h"

using namespace kelvra;
using nlohmann::json;

namespace {
json highlight(const std::string& hash, int page) {
    return {{"fileHash", hash}, {"page", page}, {"type", "highlight"},
            {"rect", {{"x", 10}, {"y", 20}, {"w", 30}, {"h", 2.5}}}, {"color", "#FFEB3B"}};
}

// A data folder with the store over it.
struct Folder {
    test::TempDir dir;
    storage::Databases dbs{dir.path(), nullptr};
    annotations::AnnotationStore store{dbs};
};
}  // namespace

TEST(AnnotationStore, PassphrasesHideAndShowTheirOwnRecords) {
    Folder f;
    auto& store = f.store;
    const std::string hash(64, 'a');
    const auto automatic = storage::SealingPassphrase::with_new_salt("auto-passphrase");
    auto id = store.saveAnnotation(highlight(hash, 2), automatic);
    store.saveAnnotation(highlight(std::string(64, 'b'), 1), automatic);

    auto under_auto = store.loadAnnotations(hash, "auto-passphrase");
    ASSERT_EQ(under_auto.size(), 1u);
    EXPECT_EQ(under_auto[0]["id"], id);
    EXPECT_EQ(under_auto[0]["page"], 2);
    EXPECT_EQ(under_auto[0]["color"], "#FFEB3B");
    // Switching to a custom passphrase hides it; switching back shows it again (twice: the
    // second load uses the kept key).
    EXPECT_TRUE(store.loadAnnotations(hash, "my custom passphrase").empty());
    EXPECT_EQ(store.loadAnnotations(hash, "auto-passphrase").size(), 1u);
    EXPECT_EQ(store.loadAnnotations(hash, "auto-passphrase").size(), 1u);
    EXPECT_TRUE(store.loadAnnotations(hash, "").empty());

    // An update re-encrypts under the given id; a delete removes it.
    auto note = json{{"fileHash", hash}, {"page", 2}, {"type", "note"}, {"rect", {{"x", 1}, {"y", 1}, {"w", 5}, {"h", 5}}}, {"text", "Check"}};
    store.updateAnnotation(id, note, automatic);
    auto updated = store.loadAnnotations(hash, "auto-passphrase");
    ASSERT_EQ(updated.size(), 1u);
    EXPECT_EQ(updated[0]["text"], "Check");
    EXPECT_EQ(updated[0]["id"], id);
    store.deleteAnnotation(id);
    EXPECT_TRUE(store.loadAnnotations(hash, "auto-passphrase").empty());
}

TEST(AnnotationStore, LegacyRecordsUseTheHashKey) {
    test::TempDir dir;
    storage::Databases dbs(dir.path(), nullptr);
    const std::string hash(64, 'c');
    // A record from before the envelope: AES-GCM under SHA-256(passphrase), no salt, no version.
    std::array<std::uint8_t, 12> iv{};
    core::random_bytes(iv);
    auto plain = highlight(hash, 3).dump();
    auto data = storage::aes_gcm_encrypt(storage::deriveHashKey("old passphrase"), iv,
                                       std::span(reinterpret_cast<const std::uint8_t*>(plain.data()), plain.size()));
    dbs.cached(storage::schemas::pdfAi())->store(storage::ANNOTATIONS_STORE).add(
        json{{"fileHash", hash}, {"iv", iv}, {"data", data}});
    annotations::AnnotationStore store(dbs);
    auto loaded = store.loadAnnotations(hash, "old passphrase");
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0]["page"], 3);
    // A wrong passphrase skips the record and deletes nothing.
    EXPECT_TRUE(store.loadAnnotations(hash, "wrong").empty());
    EXPECT_EQ(store.loadAnnotations(hash, "old passphrase").size(), 1u);
}

TEST(AnnotationStore, ConcurrentDecryptionKeepsKeyOrder) {
    Folder f;
    auto& store = f.store;
    const std::string hash(64, 'd');
    // Pages 1..9 under two passphrases, interleaved.
    std::vector<std::int64_t> ids_a;
    const auto a = storage::SealingPassphrase::with_new_salt("passphrase A");
    const auto b = storage::SealingPassphrase::with_new_salt("passphrase B");
    for (int page = 1; page <= 9; ++page) {
        auto id = store.saveAnnotation(highlight(hash, page), page % 3 == 0 ? b : a);
        if (page % 3 != 0) ids_a.push_back(id);
    }
    auto expect_a = [&](const std::vector<json>& loaded) {
        ASSERT_EQ(loaded.size(), ids_a.size());
        for (std::size_t i = 0; i < loaded.size(); ++i) {
            EXPECT_EQ(loaded[i]["id"], ids_a[i]);
            EXPECT_NE(loaded[i]["page"].get<int>() % 3, 0);
        }
    };
    expect_a(store.loadAnnotations(hash, "passphrase A"));
    // Two loads at once share the pool; each still gets its own, ordered list.
    std::vector<json> other;
    std::thread t([&] { other = store.loadAnnotations(hash, "passphrase A"); });
    expect_a(store.loadAnnotations(hash, "passphrase A"));
    t.join();
    expect_a(other);
    storage::forget_envelope_keys();
    EXPECT_EQ(store.loadAnnotations(hash, "passphrase B").size(), 3u);
}

TEST(AnnotationStore, AListCostsOneKeyDerivationAndOlderRecordsWithTheirOwnSaltStillOpen) {
    Folder f;
    auto& store = f.store;
    const std::string hash(64, 'f');
    const auto sealing = storage::SealingPassphrase::with_new_salt("list passphrase");
    for (int page = 1; page <= 30; ++page) store.saveAnnotation(highlight(hash, page), sealing);
    // A record as earlier releases wrote it: the envelope's fields in the record, a salt of its own.
    auto salt = storage::SealingPassphrase::with_new_salt("").salt;
    std::array<std::uint8_t, 12> iv{};
    core::random_bytes(iv);
    auto plain = highlight(hash, 31).dump();
    auto data = storage::aes_gcm_encrypt(storage::derive_record_key("list passphrase", salt), iv,
                                       std::span(reinterpret_cast<const std::uint8_t*>(plain.data()), plain.size()));
    f.dbs.cached(storage::schemas::pdfAi())->store(storage::ANNOTATIONS_STORE).add(
        json{{"fileHash", hash}, {"iv", iv}, {"salt", salt}, {"data", data}, {"v", 2}});

    storage::forget_envelope_keys();  // as after a restart
    const auto before = storage::EnvelopeKeys::shared().derivations();
    auto loaded = store.loadAnnotations(hash, "list passphrase");
    ASSERT_EQ(loaded.size(), 31u);
    EXPECT_EQ(loaded.back()["page"], 31);
    EXPECT_EQ(storage::EnvelopeKeys::shared().derivations() - before, 2u);  // the shared salt, the older one
    EXPECT_EQ(store.loadAnnotations(hash, "list passphrase").size(), 31u);
    EXPECT_EQ(storage::EnvelopeKeys::shared().derivations() - before, 2u);  // a reload derives nothing
}

TEST(AnnotationStore, EveryOperationOpensTheDatabaseThroughItsRepairingOpen) {
    const std::string hash(64, 'e');
    // A current "pdf-ai" without its annotations store is deleted and made again on first use.
    {
        test::TempDir dir;
        storage::DatabaseSchema broken{"pdf-ai", storage::DB_VERSION, {{"figures", {"id"}, true, {}}}, {}};
        storage::Database::open(dir.path(), broken)->store("figures").add({{"fileHash", hash}});
        storage::Databases dbs(dir.path(), nullptr);
        annotations::AnnotationStore store(dbs);
        testing::internal::CaptureStderr();
        auto id = store.saveAnnotation(highlight(hash, 1), storage::SealingPassphrase::with_new_salt("p"));
        auto log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find("Database corrupted - annotations store missing! Recreating..."), std::string::npos);
        auto loaded = store.loadAnnotations(hash, "p");
        ASSERT_EQ(loaded.size(), 1u);
        EXPECT_EQ(loaded[0]["id"], id);
    }
    // An older file that another connection is writing: the upgrade announces that it is blocked
    // and waits for the writer.
    {
        test::TempDir dir;
        storage::DatabaseSchema v4{"pdf-ai", 4, {{"annotations", {"id"}, true, {{"fileHash", {"fileHash"}, false}}}}, {}};
        storage::Database::open(dir.path(), v4);
        sqlite3* other = nullptr;
        sqlite3_open((dir.path() / "pdf-ai.sqlite").c_str(), &other);
        ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

        core::EventBus events;
        std::promise<void> blocked;
        events.subscribe([&](const std::string& name, const json&) {
            if (name == "kelvra:idb-upgrade-blocked") blocked.set_value();
        });
        storage::Databases dbs(dir.path(), &events);
        dbs.options.busy_timeout_ms = 100;
        dbs.options.blocked_wait_ms = 20000;
        annotations::AnnotationStore store(dbs);
        testing::internal::CaptureStderr();
        auto saving = std::async(std::launch::async, [&] { return store.saveAnnotation(highlight(hash, 2), storage::SealingPassphrase::with_new_salt("p")); });
        auto announced = blocked.get_future().wait_for(std::chrono::seconds(10));
        sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(other);
        auto id = saving.get();
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(announced, std::future_status::ready);
        EXPECT_EQ(store.loadAnnotations(hash, "p").at(0)["id"], id);
    }
}
