// ocr.* read commands over the OCR cache ("ocr_cache" of "pdf-ai"): what the workspace and the
// AI panel read about a document's OCR'd pages, through the request surface the view uses.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "storage/databases.h"
#include "storage/schemas.h"
#include "storage/storage.h"
#include "support/router_calls.h"

using namespace kelvra;
using nlohmann::json;

namespace {

// Reads OCR results back through the ocr.* commands after putting records straight into the
// database. Tests write with store, which bypasses the commands, and then post requests whose
// status and JSON body are compared whole. The cases cover a document with good and unusable
// records, one with no records, malformed arguments and a database that cannot be opened.
class OcrCommandsTest : public test::RoutedEngineTest {
protected:
    // Returns status and parsed body.
    std::pair<int, json> post(const std::string& command, const json& args) {
        // Commands travel as POST requests with the arguments as the JSON body. Error answers must
        // be JSON as well, since the body is parsed whatever the status.
        auto resp = request("POST", "/ipc/" + command, args.dump());
        return {resp.status, json::parse(resp.body)};
    }
    json ok(const std::string& command, const json& args) {
        auto [status, body] = post(command, args);
        // Expected, not asserted, because a gtest ASSERT cannot be used in a function that returns
        // a value. After a failure the body is still returned, and the caller's comparison fails
        // too.
        EXPECT_EQ(status, 200) << command << ": " << body;
        return body;
    }

    // Writes the records as they are given, so a test can plant ones that the reading commands
    // must skip.
    void store(const std::vector<json>& records) {
        auto db = engine.storage().databases().open_fresh(storage::schemas::pdfAi());
        auto ocr = db->store(storage::OCR_CACHE_STORE);
        for (const auto& r : records) ocr.put(r);
    }
};

// Used both in the stored record and in the expected answer, so the boxes must come back
// unchanged.
const json kBoxes = json::array({{{"text", "Invoice"}, {"x", 72}, {"y", 700}, {"width", 60}, {"height", 12}, {"confidence", 91}}});

}  // namespace

// The records are stored out of page order and mixed with another document's. One record of the
// document has a page number that is not a number and another has no text; both must be left out
// of the answers.
TEST_F(OcrCommandsTest, ReadsTheDocumentsOcrRecordsAndNothingElse) {
    store({
        {{"id", "doc:2"}, {"fileHash", "doc"}, {"pageNumber", 2}, {"text", "Invoice 42"}, {"wordBoxes", kBoxes},
         {"pageWidth", 612}, {"pageHeight", 792}, {"createdAt", "2024-03-01T10:00:00.000Z"}},
        {{"id", "doc:1"}, {"fileHash", "doc"}, {"pageNumber", 1}, {"text", "Cover"}, {"createdAt", "2024-05-01T09:00:00.000Z"}},
        {{"id", "other:3"}, {"fileHash", "other"}, {"pageNumber", 3}, {"text", "Not this one"}, {"createdAt", "2025-01-01T00:00:00.000Z"}},
        // Records a reader cannot place on a page are not counted.
        {{"id", "doc:x"}, {"fileHash", "doc"}, {"pageNumber", "x"}, {"text", "?"}},
        {{"id", "doc:7"}, {"fileHash", "doc"}, {"pageNumber", 7}},
    });

    // Four records carry this file hash, but just pages 1 and 2 are usable.
    EXPECT_EQ(ok("ocr.pageCount", {{"fileHash", "doc"}}), (json{{"count", 2}}));
    // Page numbers become string keys, since JSON object keys are strings.
    EXPECT_EQ(ok("ocr.cached", {{"fileHash", "doc"}}), (json{{"pages", {{"1", "Cover"}, {"2", "Invoice 42"}}}}));
    // Page 1 was stored without boxes or page size, and those keys are absent from its entry
    // instead of null.
    EXPECT_EQ(ok("ocr.cachedFull", {{"fileHash", "doc"}}),
              (json{{"pages",
                     {{"1", {{"text", "Cover"}, {"createdAt", "2024-05-01T09:00:00.000Z"}}},
                      {"2", {{"text", "Invoice 42"}, {"wordBoxes", kBoxes}, {"pageWidth", 612}, {"pageHeight", 792},
                             {"createdAt", "2024-03-01T10:00:00.000Z"}}}}}}));
    // Cached pages 1 and 2 drop out and the rest keep the order of the request: 4, 2, 3, 1 gives
    // 4, 3. Page 7 has a record but no text, so it does not count as cached.
    EXPECT_EQ(ok("ocr.pagesNeedingOcr", {{"fileHash", "doc"}, {"pageNumbers", {4, 2, 3, 1}}}), (json{{"pages", {4, 3}}}));
    // The last run is the newest createdAt among this document's pages: page 1's in May, not page
    // 2's in March or the other document's in 2025.
    EXPECT_EQ(ok("ocr.stats", {{"fileHash", "doc"}}), (json{{"pageCount", 2}, {"lastRunIso", "2024-05-01T09:00:00.000Z"}}));
}

TEST_F(OcrCommandsTest, ADocumentWithoutRecordsReadsAsEmpty) {
    EXPECT_EQ(ok("ocr.pageCount", {{"fileHash", "none"}}), (json{{"count", 0}}));
    EXPECT_EQ(ok("ocr.cached", {{"fileHash", "none"}}), (json{{"pages", json::object()}}));
    EXPECT_EQ(ok("ocr.cachedFull", {{"fileHash", "none"}}), (json{{"pages", json::object()}}));
    // With nothing cached, each requested page still needs OCR.
    EXPECT_EQ(ok("ocr.pagesNeedingOcr", {{"fileHash", "none"}, {"pageNumbers", {1, 2}}}), (json{{"pages", {1, 2}}}));
    EXPECT_EQ(ok("ocr.stats", {{"fileHash", "none"}}), (json{{"pageCount", 0}, {"lastRunIso", nullptr}}));
    // Malformed requests are the caller's error, told as such.
    EXPECT_EQ(post("ocr.pageCount", json::object()), (std::pair<int, json>{422, {{"error", "Missing argument: fileHash"}}}));
    EXPECT_EQ(post("ocr.pagesNeedingOcr", {{"fileHash", "doc"}}),
              (std::pair<int, json>{422, {{"error", "Missing argument: pageNumbers"}}}));
    // One entry of the wrong type refuses the whole list; the valid page 1 is not answered on its
    // own.
    EXPECT_EQ(post("ocr.pagesNeedingOcr", {{"fileHash", "doc"}, {"pageNumbers", {1, "2"}}}),
              (std::pair<int, json>{422, {{"error", "Invalid argument: pageNumbers"}}}));
}

// Cache reads never fail their callers: an unreadable database logs and reads as no OCR.
TEST_F(OcrCommandsTest, AnUnreadableCacheReadsAsEmptyAndIsLogged) {
    // A directory where the database file belongs makes opening it fail. It has to be created
    // before the cache is first used, because it cannot take the place of an existing file.
    std::filesystem::create_directories(engine.storage().databases().dir() / "pdf-ai.sqlite");
    testing::internal::CaptureStderr();
    EXPECT_EQ(ok("ocr.pageCount", {{"fileHash", "doc"}}), (json{{"count", 0}}));
    EXPECT_EQ(ok("ocr.stats", {{"fileHash", "doc"}}), (json{{"pageCount", 0}, {"lastRunIso", nullptr}}));
    // Reading as empty means that the page is offered for OCR again, so a broken cache costs
    // repeated work but does not block it.
    EXPECT_EQ(ok("ocr.pagesNeedingOcr", {{"fileHash", "doc"}, {"pageNumbers", {1}}}), (json{{"pages", {1}}}));
    std::string log = testing::internal::GetCapturedStderr();
    // The log is the one trace of the failure, since the answers above look just like those for a
    // document without OCR.
    EXPECT_NE(log.find("[pdfOcr] getOcrStats failed:"), std::string::npos) << log;
}
