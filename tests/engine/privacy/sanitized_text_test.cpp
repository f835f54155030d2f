// Sanitised copies of document text: how confirmed values are replaced in the chunks, which text
// an anonymised model is sent for each chunk, the preview's badges, and the store on real SQLite
// and the real envelope (nothing readable on disk, the redaction mark, records that do not open).
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "ai/sanitized_context.h"
#include "privacy/sanitized_store.h"
#include "privacy/sanitized_text.h"
#include "storage/database.h"
#include "storage/databases.h"
#include "storage/envelope.h"
#include "storage/schemas.h"
#include "support/storage_fixture.h"

namespace kelvra::privacy {
namespace {

using nlohmann::json;

// Follows a detected value from document text to a stored copy. sanitize_chunks swaps the selected
// values for placeholders, substitute_sanitized picks the text that is sent,
// sanitized_preview_json splits a copy at its labels, and SanitizedTextCache seals a copy and
// reads it back. The tests of the first three share only the builders entity and chunk. The store
// tests also share a fixture whose clock and database they can reach directly, so they can move
// time on or change a record without going through the cache.
PiiEntity entity(std::string type, std::string value, std::string placeholder, int page = 1) {
    return {std::move(type), std::move(value), std::move(placeholder), page, 0.9};
}

// Fields not set here keep TextChunk's defaults. The index counts within a page, so it starts
// again at 0 on the next one.
text::TextChunk chunk(std::string content, int page, int index = 0) {
    text::TextChunk c;
    c.content = std::move(content);
    c.pageNumber = page;
    c.chunkIndex = index;
    return c;
}

// Values are applied one after another in the order of the entity list, not of the selection. Both
// name cases pass the same selection: with "Jane" first the text becomes "Signed by [NAME] Doe",
// and "Jane Doe" can no longer be found in it.
TEST(Sanitize, SelectedValuesAreReplacedLiterallyInAnswerOrder) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<PiiEntity> entities;
        std::vector<std::string> selected;
        std::string expected;
    };
    // Two cases guard the search loop itself. Replacing "EMAIL" yields "[EMAIL]", which contains
    // the value again, so the search has to go on after the inserted text. An empty value would
    // match at every position, so it must be skipped.
    const std::vector<Case> cases{
        {"every occurrence", "jane@doe.org, jane@doe.org and jane@doe.org", {entity("EMAIL", "jane@doe.org", "[EMAIL]")},
         {"jane@doe.org"}, "[EMAIL], [EMAIL] and [EMAIL]"},
        {"case differs: kept", "Write to JANE@DOE.ORG", {entity("EMAIL", "jane@doe.org", "[EMAIL]")}, {"jane@doe.org"},
         "Write to JANE@DOE.ORG"},
        {"part listed first breaks the full name", "Signed by Jane Doe",
         {entity("NAME", "Jane", "[NAME]"), entity("NAME", "Jane Doe", "[NAME]")}, {"Jane", "Jane Doe"},
         "Signed by [NAME] Doe"},
        {"full name listed first", "Signed by Jane Doe",
         {entity("NAME", "Jane Doe", "[NAME]"), entity("NAME", "Jane", "[NAME]")}, {"Jane", "Jane Doe"},
         "Signed by [NAME]"},
        {"not selected: left in", "Call 555-0100 or jane@doe.org",
         {entity("PHONE", "555-0100", "[PHONE]"), entity("EMAIL", "jane@doe.org", "[EMAIL]")}, {"jane@doe.org"},
         "Call 555-0100 or [EMAIL]"},
        {"the placeholder is not searched again", "EMAIL me", {entity("OTHER", "EMAIL", "[EMAIL]")}, {"EMAIL"}, "[EMAIL] me"},
        {"no placeholder given: the type", "SSN 123-45-6789", {entity("SSN", "123-45-6789", "")}, {"123-45-6789"}, "SSN [SSN]"},
        {"an empty value changes nothing", "Plain text", {entity("OTHER", "", "[X]")}, {""}, "Plain text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Page 3 is used, rather than the builder's usual 1, to show that the page number comes
        // from the chunk.
        auto done = sanitize_chunks({chunk(c.text, 3)}, c.entities, c.selected);
        ASSERT_EQ(done.chunks.size(), 1u);
        EXPECT_EQ(done.chunks[0].text, c.expected);
        EXPECT_EQ(done.chunks[0].page, 3);
    }
}

TEST(Sanitize, KeepsSelectedEntitiesAndListsTheValuesLeftInOnce) {
    // The phone number is found on two pages and so appears as two entities with the same value.
    // It is the only value not selected below.
    const std::vector<PiiEntity> found{entity("EMAIL", "a@b.org", "[EMAIL]", 1), entity("PHONE", "555-0100", "[PHONE]", 1),
                                       entity("PHONE", "555-0100", "[PHONE]", 2), entity("NAME", "Ann Lee", "[NAME]", 2)};
    auto done = sanitize_chunks({chunk("a@b.org 555-0100", 1), chunk("Ann Lee 555-0100", 2), chunk("nothing here", 2, 1)},
                                found, {"a@b.org", "Ann Lee"});
    // The kept entities stay in the order they were found, so index 1 is the name and the two
    // phone entries between them are gone.
    ASSERT_EQ(done.entities.size(), 2u);
    EXPECT_EQ(done.entities[1].value, "Ann Lee");
    // Two entities were left out, but their shared value is listed once.
    EXPECT_EQ(done.excluded, (std::vector<std::string>{"555-0100"}));
    ASSERT_EQ(done.chunks.size(), 3u);  // one per chunk, in order, also when nothing changed
    EXPECT_EQ(done.chunks[1].text, "[NAME] 555-0100");
    EXPECT_EQ(done.chunks[2].text, "nothing here");
}

TEST(SanitizedContext, EachOutgoingChunkTakesSanitisedTextOfItsOwnPage) {
    const std::vector<text::TextChunk> doc{chunk("p1 first a@b.org", 1, 0), chunk("p1 second a@b.org", 1, 1),
                                           chunk("p2 only", 2, 0), chunk("p3 c@d.org", 3, 0)};
    const std::vector<ai::ContextChunk> sanitized{
        {"p1 first [EMAIL]", 1}, {"p1 second [EMAIL]", 1}, {"p2 only", 2}, {"p3 [EMAIL]", 3}};
    struct Case {
        const char* name;
        ai::ContextChunk out;
        std::vector<ai::ContextChunk> sanitized;
        std::string expected;
    };
    // The fallbacks differ in what leaves the program. Text that matches no chunk, or whose rank
    // has no partner, gets the first sanitised chunk of its page, so the original is not sent.
    // Only when the page has no sanitised chunk does the original text go out as it is.
    const std::vector<Case> cases{
        {"first chunk of a page", {"p1 first a@b.org", 1}, sanitized, "p1 first [EMAIL]"},
        {"second chunk pairs with the second", {"p1 second a@b.org", 1}, sanitized, "p1 second [EMAIL]"},
        {"a whole page or a selection: the page's first", {"selected a@b.org", 1}, sanitized, "p1 first [EMAIL]"},
        {"page without a sanitised chunk: unchanged", {"p4 e@f.org", 4}, sanitized, "p4 e@f.org"},
        {"a copy without chunks (redacted PDF): unchanged", {"p3 c@d.org", 3}, {}, "p3 c@d.org"},
        {"more text chunks than sanitised ones: the first", {"p1 second a@b.org", 1}, {{"p1 first [EMAIL]", 1}},
         "p1 first [EMAIL]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto sent = ai::substitute_sanitized({c.out}, doc, c.sanitized);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].text, c.expected);
        EXPECT_EQ(sent[0].page, c.out.page);
    }
}

TEST(SanitizedPreview, LabelsBecomeBadgesInTheirCategorysColour) {
    SanitizedDocument doc;
    doc.entities = {entity("EMAIL", "a@b.org", "[EMAIL]"), entity("EMAIL", "c@d.org", "[EMAIL]"), entity("DOB", "1 May 1990", "[DOB]")};
    // Page 2 is listed first so that the order of the result can only come from sorting. The
    // second text mixes real labels with bracketed text that must stay plain: lower case, empty,
    // and a letter with a digit.
    doc.sanitizedChunks = {{"Page two text", 2}, {"Mail [EMAIL], born [DOB]; [REDACTED] [lower] [] [A1]", 1}};
    const json preview = sanitized_preview_json(doc);
    ASSERT_EQ(preview["pages"].size(), 2u);
    EXPECT_EQ(preview["pages"][0]["page"], 1);  // sorted
    // The text splits into seven segments: "Mail ", "[EMAIL]", ", born ", "[DOB]", "; ",
    // "[REDACTED]" and the plain rest. The labels therefore sit at indexes 1, 3 and 5, which the
    // colour checks below use.
    const json& segments = preview["pages"][0]["chunks"][0];
    std::vector<std::string> badges, plain;
    // Only badge segments carry a "label" key, so its presence tells the two kinds apart.
    for (const json& s : segments) (s.contains("label") ? badges : plain).push_back(s["text"]);
    EXPECT_EQ(badges, (std::vector<std::string>{"[EMAIL]", "[DOB]", "[REDACTED]"}));
    EXPECT_EQ(plain.back(), " [lower] [] [A1]");
    EXPECT_EQ(segments[1]["color"], "#1976d2");
    EXPECT_EQ(segments[3]["color"], "#c2185b");
    EXPECT_EQ(segments[5]["color"], "#616161");  // not a category: OTHER's colour
    // Counts come from the entities, not from labels in the text: EMAIL counts 2 although
    // "[EMAIL]" occurs once. "[REDACTED]" has no entity and so no entry.
    EXPECT_EQ(preview["categories"], json::parse(R"([{"type":"EMAIL","label":"Email","color":"#1976d2","count":2},
        {"type":"DOB","label":"Date of Birth","color":"#c2185b","count":1}])"));
    // The legend does not depend on the document: it has eight entries although only two
    // categories were found.
    EXPECT_EQ(preview["legend"].size(), 8u);
}

// Members are initialised in the order they are declared, so the storage fixture and the clock
// must stay above the cache that uses them.
class SanitizedStoreTest : public testing::Test {
protected:
    test::StorageFixture fx;
    std::int64_t now = 1'765'000'000'000;
    // The lambda reads the member at each call, so a test that changes now also changes the time
    // the cache sees.
    SanitizedTextCache cache{fx.storage.databases(), fx.storage.passphrases(), [this] { return now; }};

    // Gives direct access to the store beneath the cache, to count, read or plant records.
    storage::ObjectStore records() {
        return fx.storage.databases().cached(storage::schemas::sanitizedCache())->store("sanitized-documents");
    }
    // Returns a null JSON value when no record has this hash.
    json raw(const std::string& hash) { return records().getByIndex("fileHash", hash).value_or(json()); }
    // The database file and its companions (the write-ahead log may hold the latest pages).
    std::string file_bytes() {
        std::string out;
        // A file that cannot be opened adds nothing, so a missing log is harmless, but a wrong
        // main file name would give an empty string without an error.
        for (const char* suffix : {"", "-wal"}) {
            std::ifstream in(fx.dir.path() / (std::string("pdf-sanitized-cache.sqlite") + suffix), std::ios::binary);
            out.append(std::istreambuf_iterator<char>(in), {});
        }
        return out;
    }
};

TEST_F(SanitizedStoreTest, ACopyIsSealedReadBackAndReplacedWhole) {
    EXPECT_FALSE(cache.getSanitizedDocument("h"));
    // This first copy differs from the second in risk level, entity, chunk and excluded values, so
    // anything that survives the replacement shows up.
    cache.cacheSanitizedDocument("h", "high", {entity("EMAIL", "old@mail.org", "[EMAIL]")}, {{"old [EMAIL]", 1}}, {});
    // Moves the clock so that sanitizedAt can only match if the second write set it.
    now += 5000;
    const auto stored = cache.cacheSanitizedDocument("h", "medium", {entity("EMAIL", "jane@doe.org", "[EMAIL]", 2)},
                                                     {{"Write to [EMAIL]", 2}}, {"Jane Doe"});
    EXPECT_EQ(records().count(), 1u);  // one record per document
    auto doc = cache.getSanitizedDocument("h");
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->id, stored.id);
    EXPECT_EQ(doc->sanitizedAt, now);
    EXPECT_EQ(doc->riskLevel, "medium");
    ASSERT_EQ(doc->entities.size(), 1u);
    EXPECT_EQ(doc->entities[0].value, "jane@doe.org");
    EXPECT_EQ(doc->entities[0].page, 2);
    ASSERT_EQ(doc->sanitizedChunks.size(), 1u);
    EXPECT_EQ(doc->sanitizedChunks[0].text, "Write to [EMAIL]");
    EXPECT_EQ(doc->excludedEntities, (std::vector<std::string>{"Jane Doe"}));
    EXPECT_FALSE(doc->pdfRedacted);
    // The flag is left out of the JSON when it is false, not written as false.
    EXPECT_FALSE(to_json(*doc).contains("pdfRedacted"));

    const json record = raw("h");
    EXPECT_TRUE(storage::isEncryptedEnvelope(record["_enc"]));
    // These fields may exist only inside the envelope; a copy beside it would be readable on disk.
    for (const char* field : {"riskLevel", "entities", "sanitizedChunks", "excludedEntities"}) EXPECT_FALSE(record.contains(field));
    const std::string disk = file_bytes();
    // Searching an empty string for the secrets would always succeed, so the store's name has to
    // be found first.
    EXPECT_NE(disk.find("sanitized-documents"), std::string::npos);  // the file was read
    for (const char* secret : {"jane@doe.org", "Jane Doe", "Write to", "old@mail.org"})
        EXPECT_EQ(disk.find(secret), std::string::npos) << secret;

    // The summary lists all eight types, including those with a count of zero. A null document
    // gives JSON null, as checked below.
    EXPECT_EQ(pii_summary_json(&*doc), json::parse(R"({"hasPii":true,"riskLevel":"medium","totalEntities":1,
        "entityCounts":{"EMAIL":1,"PHONE":0,"SSN":0,"CREDIT_CARD":0,"ADDRESS":0,"NAME":0,"DOB":0,"OTHER":0}})"));
    cache.clearSanitization("h");
    EXPECT_FALSE(cache.isSanitized("h"));
    EXPECT_EQ(pii_summary_json(nullptr), nullptr);
}

TEST_F(SanitizedStoreTest, ARedactionLeavesAMarkWithoutChunks) {
    // One hash already has a text copy with a chunk and an excluded value, the other has no
    // record. Marking both must lead to the same state.
    cache.cacheSanitizedDocument("scanned", "low", {}, {{"text", 1}}, {"x"});
    const std::vector<PiiEntity> removed{entity("EMAIL", "a@b.org", "[EMAIL]"), entity("NAME", "Ann", "[NAME]")};
    for (const char* hash : {"scanned", "redacted-output"}) cache.markPdfRedacted(hash, "high", removed);
    for (const char* hash : {"scanned", "redacted-output"}) {
        SCOPED_TRACE(hash);
        EXPECT_EQ(raw(hash)["pdfRedacted"], true);  // in clear, beside the envelope
        auto doc = cache.getSanitizedDocument(hash);
        ASSERT_TRUE(doc);
        EXPECT_TRUE(doc->pdfRedacted);
        // The removed entities are kept for the record, while the earlier chunk and excluded value
        // are gone.
        EXPECT_EQ(doc->entities.size(), 2u);
        EXPECT_TRUE(doc->sanitizedChunks.empty());
        EXPECT_TRUE(doc->excludedEntities.empty());
        EXPECT_EQ(to_json(*doc)["pdfRedacted"], true);
    }
    cache.clearAll();
    EXPECT_EQ(records().count(), 0u);
}

TEST_F(SanitizedStoreTest, ARecordThatDoesNotOpenIsAbsentAndAPlainOneIsReadAsStored) {
    // The content itself is well formed, so the first record can fail only because of its
    // passphrase.
    const json content = {{"riskLevel", "high"}, {"entities", json::array()}, {"sanitizedChunks", {{{"text", "s"}, {"page", 1}}}}};
    records().add({{"fileHash", "other-pass"},
                   {"sanitizedAt", 1},
                   {"_enc", storage::encryptString(content.dump(), storage::SealingPassphrase::with_new_salt("a replaced passphrase"))
                                .to_json()}});
    cache.cacheSanitizedDocument("damaged", "low", {}, {{"soon damaged", 1}}, {});
    json damaged = raw("damaged");
    // A reference is needed here: the change must land in the record that is put back, not in a
    // copy of its bytes.
    auto& bytes = damaged["_enc"]["data"].get_binary();
    // Flips a single bit in the middle of the sealed data. Even that must make the record count as
    // absent instead of returning altered text.
    bytes[bytes.size() / 2] ^= 0x01;
    records().put(damaged);
    // All three ways of reading must agree, so a record that cannot be opened is never reported as
    // sanitised.
    for (const char* hash : {"other-pass", "damaged"}) {
        SCOPED_TRACE(hash);
        EXPECT_FALSE(cache.getSanitizedDocument(hash));
        EXPECT_FALSE(cache.isSanitized(hash));
        EXPECT_FALSE(cache.getSanitizedChunks(hash));
    }
    // Has no envelope and also lacks entities and excluded values; the chunks must still be
    // readable.
    records().add({{"fileHash", "plain"}, {"sanitizedAt", 7}, {"riskLevel", "low"}, {"sanitizedChunks", {{{"text", "old [EMAIL]"}, {"page", 2}}}}});
    auto chunks = cache.getSanitizedChunks("plain");
    ASSERT_TRUE(chunks);
    ASSERT_EQ(chunks->size(), 1u);
    EXPECT_EQ((*chunks)[0].text, "old [EMAIL]");
    EXPECT_EQ((*chunks)[0].page, 2);
}

}  // namespace
}  // namespace kelvra::privacy
