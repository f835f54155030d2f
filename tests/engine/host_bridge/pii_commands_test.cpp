// pii.* as the PII tool calls them, through the request surface and against the fake AI service:
// the review record and its progress events, values added by hand, and the checked redaction
// with what it covered.
#include <gtest/gtest.h>

#include <mutex>
#include <nlohmann/json.hpp>

#include "host_bridge/engine.h"
#include "host_bridge/router.h"
#include "support/fake_ai_service.h"
#include "support/pdf_builder.h"
#include "support/pdf_tools.h"
#include "support/router_calls.h"
#include "support/temp_dir.h"

using namespace kelvra;
using namespace kelvra::host_bridge;
using nlohmann::json;
using test::FakeAiService;

namespace {

// Builds one entry in the shape the scripted service reply uses. The replacement text is derived
// from the type, so a NAME gets "[NAME]". Confidence is 0.95 unless the caller says otherwise;
// only the card in scan() does, with 0.6.
json entity(const std::string& type, const std::string& value, int page, double confidence = 0.95) {
    return {{"type", type}, {"value", value}, {"redactedValue", "[" + type + "]"}, {"page", page}, {"confidence", confidence}};
}

// Wraps the entries in a successful reply. hasPii follows from the list, so an empty list reads as
// a scan without findings, while riskLevel is "high" whatever the list holds.
json detector_answer(const json& entities) {
    return {{"ok", true}, {"data", {{"hasPii", !entities.empty()}, {"riskLevel", "high"}, {"entities", entities}}}};
}

// Declaration order matters here: the engine takes the folder and the fake service's address when
// it is made, and the router takes the engine. Members are destroyed in reverse, so what each one
// depends on outlives it.
class PiiCommandsTest : public testing::Test {
protected:
    test::TempDir dir;
    FakeAiService fake;
    Engine engine{dir.path(), {.ai_service_url = fake.url()}};
    // The asset lookup finds nothing for any path, as these tests use only commands and blobs.
    Router router{engine, [](std::string_view) { return std::optional<std::string_view>(); }};

    HttpResponse request(const std::string& method, const std::string& path, const std::string& body = "") {
        return test::route(router, method, path, body);
    }
    json command(const std::string& name, const json& args, int expect_status = 200) {
        return test::route_command(router, name, args, expect_status);
    }
    std::string upload(const std::vector<std::uint8_t>& pdf) { return test::route_upload(router, pdf); }
    std::vector<std::uint8_t> download(const std::string& id) { return test::route_download(router, id); }

    // Two pages: the e-mail on both, the card and a reference only on the first.
    std::string letter() {
        // John Roe, whom scan() reports on page 2, is left out of both pages on purpose: he is the
        // value that cannot be located.
        test::PageSpec one, two;
        one.lines = {{72, 700, 12, "Jane Doe wrote from jane@doe.org today"},
                     {72, 680, 12, "Card 4111 1111 1111 1111 ref RE-2026-03-0447"}};
        two.lines = {{72, 700, 12, "Reply to jane@doe.org please"}};
        return upload(test::build_pdf({one, two}));
    }
    json scan(const std::string& blob) {
        // The reply has to be scripted before the command runs, because pii.detect asks the
        // service while it is being handled. The e-mail is reported for page 1 only, although the
        // letter has it on both pages.
        fake.script(FakeAiService::kDetectPii,
                    test::FakeReply::json(detector_answer({entity("NAME", "Jane Doe", 1), entity("EMAIL", "jane@doe.org", 1),
                                                           entity("CREDIT_CARD", "4111 1111 1111 1111", 1, 0.6),
                                                           entity("NAME", "John Roe", 2)})));
        return command("pii.detect", {{"blob", blob}, {"fileHash", std::string(64, 'd')}});
    }
};

// Keeps the order of the groups, so comparing the result checks their sequence as well as their
// presence.
std::vector<std::string> group_types(const json& groups) {
    std::vector<std::string> out;
    for (const json& g : groups) out.push_back(g["type"]);
    return out;
}

}  // namespace

TEST_F(PiiCommandsTest, DetectGivesTheReviewAndAddedValuesJoinIt) {
    std::mutex m;
    std::vector<std::string> progress;
    engine.events().subscribe([&](const std::string& name, const json& payload) {
        if (name != "kelvra:pii-progress") return;
        // The lock lets the handler run on a thread other than the test's.
        std::lock_guard lock(m);
        EXPECT_EQ(payload["fileHash"], std::string(64, 'd'));
        progress.push_back(payload["message"]);
    });
    const auto blob = letter();
    const json review = scan(blob);
    {
        // There is no waiting here: all three messages must have been sent, in this order, by the
        // time the command answers.
        std::lock_guard lock(m);
        EXPECT_EQ(progress, (std::vector<std::string>{"Extracting text positions from PDF...", "Scanning for personal information...",
                                                      "Mapping PII locations in PDF..."}));
    }
    EXPECT_EQ(fake.requests(FakeAiService::kDetectPii).at(0).json_body()["fileHash"], std::string(64, 'd'));
    EXPECT_EQ(review["entityCount"], 4);
    EXPECT_EQ(review["locatedCount"], 3);  // John Roe is nowhere in the text
    // Only located values are preselected, in the detector's order. The card is among them despite
    // its confidence of 0.6.
    EXPECT_EQ(review["selected"], json({"Jane Doe", "jane@doe.org", "4111 1111 1111 1111"}));
    // Groups have an order of their own: the detector gave NAME first, yet it comes last here.
    // Both names share one group, so four entities make three groups.
    EXPECT_EQ(group_types(review["groups"]), (std::vector<std::string>{"EMAIL", "CREDIT_CARD", "NAME"}));
    // The detector named page 1 only; page 2 comes from looking the value up in the document's
    // text.
    EXPECT_EQ(review["groups"][0]["values"][0]["pages"], json({1, 2}));

    // A reference the detector missed, typed by hand: located, and listed under OTHER.
    const json added = command("pii.addValue", {{"blob", blob}, {"value", "  RE-2026-03-0447 "}, {"matches", review["matches"]}});
    // The answer's matches hold just the new value, without the blanks typed around it, while
    // locatedCount and groups cover the old and new together: 3 + 1 = 4.
    ASSERT_EQ(added["matches"].size(), 1u);
    EXPECT_EQ(added["matches"][0]["type"], "OTHER");
    EXPECT_EQ(added["matches"][0]["located"], true);
    EXPECT_EQ(added["locatedCount"], 4);
    EXPECT_EQ(group_types(added["groups"]), (std::vector<std::string>{"EMAIL", "CREDIT_CARD", "NAME", "OTHER"}));

    // The first value differs from a listed one only in case, so the duplicate check ignores case.
    // The second occurs on neither page.
    struct Refused {
        const char* value;
        const char* message;
    } refused[] = {{"JANE@doe.org", "This value is already in the list"}, {"Nobody Here", "Value not found in the PDF text"}};
    for (const auto& r : refused)
        EXPECT_EQ(command("pii.addValue", {{"blob", blob}, {"value", r.value}, {"matches", review["matches"]}}, 422)["error"],
                  r.message)
            << r.value;
}

TEST_F(PiiCommandsTest, RedactSaysWhatItCoveredAndLeavesTheRestReadable) {
    const auto blob = letter();
    const json review = scan(blob);
    // John Roe is selected but has no place in the document. Since the other two values do, the
    // request succeeds and he is reported under notLocated instead of in the summary.
    const json done = command("pii.redact", {{"blob", blob},
                                             {"matches", review["matches"]},
                                             {"selected", {"jane@doe.org", "4111 1111 1111 1111", "John Roe"}},
                                             {"name", "letter_pii_redacted.pdf"}});
    EXPECT_EQ(done["name"], "letter_pii_redacted.pdf");
    EXPECT_EQ(done["summary"], json::parse(R"([{"type": "EMAIL", "value": "jane@doe.org", "pages": [1, 2]},
                                              {"type": "CREDIT_CARD", "value": "4111 1111 1111 1111", "pages": [1]}])"));
    EXPECT_EQ(done["notLocated"], json({"John Roe"}));
    // The text is extracted from the downloaded result, so a value merely painted over would still
    // be found here.
    const auto pages = test::pdftotext_pages(download(done["blob"]));
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0].find("jane@doe.org"), std::string::npos) << pages[0];
    EXPECT_EQ(pages[0].find("4111"), std::string::npos) << pages[0];
    EXPECT_EQ(pages[1].find("jane@doe.org"), std::string::npos) << pages[1];
    EXPECT_NE(pages[0].find("Jane Doe"), std::string::npos) << pages[0];  // not selected
    EXPECT_NE(pages[1].find("please"), std::string::npos) << pages[1];
    // Without the scanned document's identity nothing is marked.
    EXPECT_EQ(command("sanitized.get", {{"fileHash", std::string(64, 'd')}})["document"], nullptr);
}

TEST_F(PiiCommandsTest, RedactMarksTheScannedDocumentAndTheResultAsRedacted) {
    std::vector<std::string> events;
    engine.events().subscribe([&](const std::string& name, const json& payload) {
        if (name == "pii-redaction-complete") events.push_back(payload["fileHash"]);
    });
    const auto blob = letter();
    const json review = scan(blob);
    const std::string scanned(64, 'd');
    const json done = command("pii.redact", {{"blob", blob},
                                             {"matches", review["matches"]},
                                             {"selected", {"jane@doe.org"}},
                                             {"fileHash", scanned},
                                             {"riskLevel", "high"}});
    // The record is kept under two hashes, the scanned document's and the result's, so either file
    // is recognised when it is opened later.
    for (const std::string& hash : {scanned, done["fileHash"].get<std::string>()}) {
        const json doc = command("sanitized.get", {{"fileHash", hash}})["document"];
        ASSERT_TRUE(doc.is_object()) << hash;
        EXPECT_EQ(doc["pdfRedacted"], true);
        EXPECT_EQ(doc["riskLevel"], "high");
        EXPECT_EQ(doc["entities"].size(), review["matches"].size());  // all the scan found, not only the selection
    }
    // One event is sent, for the scanned document; the result gets a record but no event of its
    // own.
    EXPECT_EQ(events, std::vector<std::string>{scanned});
}

TEST_F(PiiCommandsTest, RedactRefusesAResultInWhichASelectedValueSurvives) {
    const auto blob = letter();
    json review = scan(blob);
    // The e-mail's boxes moved off its words (a stale or wrong placement): the leak check finds it.
    for (json& match : review["matches"])
        if (match["value"] == "jane@doe.org")
            for (json& r : match["rects"]) r["y"] = 100;
    const json refused = command("pii.redact", {{"blob", blob}, {"matches", review["matches"]}, {"selected", {"jane@doe.org"}}}, 422);
    EXPECT_NE(refused["error"].get<std::string>().find("jane@doe.org"), std::string::npos) << refused["error"];

    // John Roe alone leaves nothing to cover, so the request is refused, unlike a selection that
    // mixes him with located values.
    const json none = command("pii.redact", {{"blob", blob}, {"matches", review["matches"]}, {"selected", {"John Roe"}}}, 422);
    EXPECT_EQ(none["error"], "No located PII entities selected for redaction");
}

TEST_F(PiiCommandsTest, ManualBoxesArriveAsDrawnOnTheShownPage) {
    test::PageSpec page;
    // The crop leaves 540 × 720 points, shown as 720 × 540 after the quarter turn. A user-space
    // point (x, y) then appears at (y − 36, x − 36) from the top left: (120, 396) becomes (360,
    // 84) and (200, 414) becomes (378, 164), hence width 18 and height 80.
    page.rotate = 90;
    page.crop_box = {36, 36, 576, 756};
    page.lines = {{72, 400, 14, "Middle 555-1234 here"}};
    const auto blob = upload(test::build_pdf({page}));
    // The user-space box (120, 396)–(200, 414) as the turned, cropped page shows it.
    const json doc = command("editor.addRedactions",
                             {{"blob", blob}, {"regions", {{{"pageIndex", 0}, {"x", 360}, {"y", 84}, {"width", 18}, {"height", 80}}}},
                              {"name", "page_redacted.pdf"}});
    const auto text = test::pdftotext_pages(download(doc["blob"])).at(0);
    // The number lies inside the box, while "Middle" starts at x = 72, left of the box's edge at
    // 120. A box placed without regard to turn or crop would miss the number.
    EXPECT_EQ(text.find("555"), std::string::npos) << text;
    EXPECT_NE(text.find("Middle"), std::string::npos) << text;

    EXPECT_EQ(command("editor.addRedactions", {{"blob", blob}, {"regions", json::array()}}, 422)["error"],
              "Please add at least one redaction area");
}
