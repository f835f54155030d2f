// `kelvra redact --text` and `kelvra pii` as a user runs them: outputs read by outside tools,
// the detector being the fake AI service.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "cli/run_kelvra.h"
#include "support/fake_ai_service.h"
#include "support/outside_readers.h"
#include "support/pdf_builder.h"

using namespace kelvra;
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

struct Folder : test::CliFolder {
    fs::path in = root.path() / "in.pdf";
    fs::path out = root.path() / "out.pdf";
    explicit Folder(const std::vector<std::uint8_t>& pdf) { test::write_file(in, pdf); }
    std::string args(const std::string& rest) const { return "'" + in.string() + "' -o '" + out.string() + "' " + rest; }
    std::string text() const { return test::run_tool("pdftotext -layout '" + out.string() + "' -").output; }
    // Rewrites the output uncompressed and without object streams, so that a plain string search
    // can find leftovers which the text extraction would not show.
    std::string qdf() const { return test::run_tool("qpdf --qdf --object-streams=disable '" + out.string() + "' -").output; }
};

// The name stands on both pages, the second time with two spaces between the words. A search for
// 'Jane Doe' must therefore match across differing white space to remove it from page 2.
std::vector<std::uint8_t> letter() {
    std::vector<test::PageSpec> pages(2);
    pages[0].lines.push_back({72, 700, 12, "Patient Jane Doe visited on Monday"});
    pages[0].lines.push_back({72, 680, 12, "Contact: jane@doe.org"});
    pages[1].lines.push_back({72, 700, 12, "Signed by Jane  Doe and witnessed"});
    return test::build_pdf(pages);
}

// Two values in one run, one of them on both pages.
TEST(RedactText, EveryOccurrenceGoesAndTheRestOfTheLineStays) {
    Folder f(letter());
    const auto o = test::run_kelvra(f.data, "redact " + f.args("--text 'Jane Doe' --text jane@doe.org"));
    ASSERT_EQ(o.status, 0) << o.err;
    const std::string text = f.text();
    EXPECT_EQ(text.find("Jane"), std::string::npos) << text;
    EXPECT_EQ(text.find("jane@"), std::string::npos) << text;
    // These words share their lines with the removed values, "Patient" before the name and
    // "visited" after it, so a redaction that took the whole line would fail here.
    for (const char* kept : {"Patient", "visited", "Contact:", "Signed by", "witnessed"})
        EXPECT_NE(text.find(kept), std::string::npos) << kept << " in " << text;
    EXPECT_EQ(f.qdf().find("Jane"), std::string::npos);
    EXPECT_EQ(test::run_tool("qpdf --check '" + f.out.string() + "'").status, 0);
}

// One located value is enough for status 0, with the others named as a warning. When none is
// located the run fails with status 1 and writes no file.
TEST(RedactText, ValuesThatCannotBeLocatedAreNamed) {
    Folder f(letter());
    auto o = test::run_kelvra(f.data, "redact " + f.args("--text 'Jane Doe' --text 'Nobody Known'"));
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.err.find("could not locate on any page: \"Nobody Known\""), std::string::npos) << o.err;

    // Removes the first run's output, as otherwise the later check that no file exists would fail
    // whatever the second run did.
    fs::remove(f.out);
    o = test::run_kelvra(f.data, "redact " + f.args("--text 'Nobody Known'"));
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("Could not locate on any page: \"Nobody Known\"."), std::string::npos) << o.err;
    EXPECT_FALSE(fs::exists(f.out));

    // Both kinds of target together are a usage error, status 2, even though "Jane" could be
    // located.
    o = test::run_kelvra(f.data, "redact " + f.args("--text 'Jane' --box 1,0,0,10,10"));
    EXPECT_EQ(o.status, 2);
    EXPECT_NE(o.err.find("use either --box or --text"), std::string::npos) << o.err;
}

// The fake detector reports three values, of which only the name and the e-mail address are in the
// letter. One run must both print the review as JSON and write the redacted file.
TEST(PiiCommand, JsonListsWhatTheDetectorFoundAndRedactsIt) {
    test::FakeAiService fake;
    // The answer differs from the letter on purpose: the phone number is not in it, and the name
    // is given for page 1 only although page 2 has it too.
    const json entities = json::array(
        {{{"type", "NAME"}, {"value", "Jane Doe"}, {"redactedValue", "[NAME]"}, {"page", 1}, {"confidence", 0.95}},
         {{"type", "EMAIL"}, {"value", "jane@doe.org"}, {"redactedValue", "[EMAIL]"}, {"page", 1}, {"confidence", 0.9}},
         {{"type", "PHONE"}, {"value", "555-0199"}, {"redactedValue", "[PHONE]"}, {"page", 2}, {"confidence", 0.5}}});
    fake.script(test::FakeAiService::kDetectPii,
                test::FakeReply::json({{"ok", true}, {"data", {{"hasPii", true}, {"riskLevel", "high"}, {"entities", entities}}}}));
    Folder f(letter());
    const std::string env = "KELVRA_AI_SERVICE_URL=" + fake.url() + " KELVRA_PROVIDER_URL=" + fake.provider_url();
    const auto o = test::run_kelvra(f.data, "pii " + f.args("--json --style placeholder"), env);
    ASSERT_EQ(o.status, 0) << o.err;
    const json review = json::parse(o.out);
    EXPECT_EQ(review["riskLevel"], "high");
    // Counts values, not places: the name on two pages and the address on one give 2, not 3.
    EXPECT_EQ(review["locatedCount"], 2);
    ASSERT_EQ(review["groups"].size(), 3u);
    EXPECT_EQ(review["groups"][0]["type"], "EMAIL");  // display order, not the detector's
    // The detector named page 1 only; page 2 comes from searching the document itself.
    EXPECT_EQ(review["groups"][2]["values"][0]["pages"], json::array({1, 2}));
    EXPECT_FALSE(review["groups"][1]["values"][0]["located"].get<bool>());  // the phone number is nowhere

    const auto sent = fake.requests(test::FakeAiService::kDetectPii);
    ASSERT_EQ(sent.size(), 1u);
    // Both chunks for the two-page letter travel in the single request checked above.
    EXPECT_EQ(sent[0].json_body()["chunks"].size(), 2u);

    const std::string text = f.text();
    EXPECT_EQ(text.find("Jane"), std::string::npos) << text;
    EXPECT_NE(text.find("witnessed"), std::string::npos) << text;
    // The address must be gone from the file's contents too, not only from the extracted text.
    EXPECT_EQ(f.qdf().find("jane@doe"), std::string::npos);
}

}  // namespace
