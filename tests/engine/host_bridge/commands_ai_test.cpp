// The AI area's commands as the view calls them (no network: nothing here reaches a service).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ai/builtin_models.h"
#include "storage/kv_store.h"
#include "support/pdf_builder.h"
#include "support/router_calls.h"
#include "viewing/document_session.h"

using namespace kelvra;
using namespace kelvra::host_bridge;
using nlohmann::json;

namespace {

// Sends commands as POST requests through the router, so the tests see the status codes and JSON
// bodies that a caller of /ipc/ gets, not C++ exceptions.
class AiCommandsTest : public test::RoutedEngineTest {
protected:
    // Returns the status and the parsed body. A body that isn't JSON makes the parser throw, which
    // fails the test at this point.
    std::pair<int, json> call(const std::string& name, const json& args) {
        auto r = request("POST", "/ipc/" + name, args.dump());
        return {r.status, json::parse(r.body)};
    }
};

}  // namespace

TEST_F(AiCommandsTest, ModelsListOffersTheRegistryListInOrder) {
    auto [status, models] = call("models.list", json::object());
    ASSERT_EQ(status, 200);
    std::vector<std::string> ids;
    for (const auto& m : models) ids.push_back(m["id"]);
    std::vector<std::string> expected;
    // The expected list is derived from the built-in models, so adding a model needs no change
    // here. Deprecated ones must be left out, and the order must match.
    for (const auto& m : ai::builtin_models())
        if (!m.deprecated) expected.push_back(m.id);
    EXPECT_EQ(ids, expected);
    // The first entry is compared whole, which pins the field names and the shape of the
    // capabilities object that callers read.
    EXPECT_EQ(models[0], (json{{"id", "zai-org-glm-5"},
                               {"name", "GLM 5"},
                               {"description", "198k context, reasoning & code \u2014 flagship Venice model"},
                               {"contextLength", 198000},
                               {"capabilities",
                                {{"vision", false}, {"functionCalling", true}, {"reasoning", true}, {"code", true}, {"webSearch", false}}},
                               {"privacy", "private"},
                               {"deprecated", false}}));
}

// A recommendation can rest on a task or on a mode with a document type. In vision mode the model
// that reads images is chosen even though a type is given; in text mode "technical" leads to the
// code model; with no arguments the default comes back.
TEST_F(AiCommandsTest, RecommendationsAndTheStartingModel) {
    struct Case {
        json args;
        const char* model;
    } cases[] = {{{{"task", "code"}}, "qwen3-coder-480b-a35b-instruct"},
                 {{{"mode", "vision"}, {"type", "research"}}, "google-gemma-4-26b-a4b-it"},
                 {{{"mode", "text"}, {"type", "technical"}}, "qwen3-coder-480b-a35b-instruct"},
                 {json::object(), "zai-org-glm-5"}};
    for (auto& c : cases) EXPECT_EQ(call("models.recommend", c.args).second["model"], c.model) << c.args.dump();

    // The preferred model lives in the key-value store. The first stored choice is used as it
    // stands; the second gives way to the default, so a stored id is not followed blindly.
    engine.kv().set("kelvra_preferred_model", "qwen3-4b");
    EXPECT_EQ(call("models.initial", json::object()).second["model"], "qwen3-4b");
    engine.kv().set("kelvra_preferred_model", "claude-opus-4-6");
    EXPECT_EQ(call("models.initial", json::object()).second["model"], "zai-org-glm-5");
}

TEST_F(AiCommandsTest, EgressJournalAndStreamsAreReachable) {
    // The journal starts empty in a fresh engine, which later tests rely on when they use it to
    // show that nothing was sent.
    EXPECT_EQ(call("egress.list", json::object()), std::make_pair(200, json::array()));
    // Cancelling an unknown stream is a normal answer with false, not an error, so a late cancel
    // for a finished stream does no harm.
    EXPECT_EQ(call("ai.cancelStream", {{"streamId", "nope"}}), std::make_pair(200, json{{"cancelled", false}}));
    // A bad mode is refused in the reply itself with 422, so the caller gets the error at once and
    // need not wait for a stream event.
    auto [status, body] = call("ai.streamChat", {{"mode", "essay"}});
    EXPECT_EQ(status, 422);
    EXPECT_EQ(body["error"], "Invalid argument: mode");
}

TEST_F(AiCommandsTest, ErrorClassificationThroughTheRouter) {
    // Both the kind and the waiting time come from the message alone: "429 Too Many Requests"
    // makes it a rate limit, and "retry after 42 seconds" supplies the 42.
    auto [status, body] = call("ai.classifyError", {{"message", "429 Too Many Requests: retry after 42 seconds"}});
    ASSERT_EQ(status, 200);
    EXPECT_EQ(body["type"], "rate_limit");
    EXPECT_EQ(body["waitTimeSeconds"], 42);
    EXPECT_EQ(body["waitText"], "42 seconds");
    EXPECT_EQ(call("ai.emptyAnswerError", json::object()).second["message"], "AI returned empty response");
    // 65 seconds are one minute and 5 seconds, written "1m 5s". A negative time is refused, not
    // formatted.
    EXPECT_EQ(call("ai.formatWait", {{"seconds", 65}}), std::make_pair(200, json{{"text", "1m 5s"}}));
    EXPECT_EQ(call("ai.formatWait", {{"seconds", -1}}).first, 422);
    EXPECT_EQ(call("ai.classifyError", json::object()), std::make_pair(422, json{{"error", "Missing argument: message"}}));
}

TEST_F(AiCommandsTest, PanelQuestionsAreCheckedAndPreviewedOnTheOpenDocument) {
    // One short line per page, so each page becomes one chunk, and just the first mentions a fee.
    auto pdf = test::build_pdf({test::PageSpec{612, 792, 0, {{72, 700, 12, "The monthly fee is 40 EUR."}}},
                                test::PageSpec{612, 792, 0, {{72, 700, 12, "Notice periods are three months."}}}});
    auto blob = engine.blobs().put(core::Bytes(pdf.begin(), pdf.end()), "lease.pdf", "application/pdf");
    engine.commands().call("session.loadBlob", {{"blobId", blob}, {"name", "lease.pdf"}, {"type", "application/pdf"}});
    // Loading goes on after the command returns. Without this wait the preview could run before
    // the text chunks exist.
    engine.session().wait_idle();
    const std::string hash = engine.session().fileHash();

    auto [status, preview] = call("panel.preview", {{"fileHash", hash}, {"question", "Which fee applies?"}});
    ASSERT_EQ(status, 200) << preview.dump();
    // "scope" counts the chunks the question may draw on, here both pages. "send" counts those
    // picked for it: asking about a fee leaves just the chunk from page 1.
    EXPECT_EQ(preview["scope"]["chunkCount"], 2);
    EXPECT_EQ(preview["send"]["chunkCount"], 1);
    EXPECT_EQ(preview["send"]["pages"], json({1}));
    EXPECT_EQ(preview["send"]["withHistory"], false);
    EXPECT_FALSE(preview["host"].get<std::string>().empty());
    // Page scope counts that page; another document has no text here.
    EXPECT_EQ(call("panel.preview", {{"fileHash", hash}, {"scope", "page"}, {"currentPage", 2}}).second["scope"]["chunkCount"], 1);
    EXPECT_EQ(call("panel.preview", {{"fileHash", "another"}, {"question", "Which fee?"}}).second["send"], nullptr);

    // What the user can mend is marked for the view; bad arguments are plain errors.
    struct Case {
        // A null kind means the reply must have no "kind" member at all, because the whole body is
        // compared below.
        json args;
        std::string error;
        const char* kind;
    } refusals[] = {
        {{{"fileHash", "another"}, {"question", "Which fee applies?"}}, "Please enter a question and ensure PDF text is processed", "refusal"},
        {{{"fileHash", hash}, {"question", "Explain"}, {"scope", "selection"}},
         "Please select some text in the PDF first, or change the scope to \"This Page\" or \"Whole Document\"", "refusal"},
        {{{"fileHash", hash}, {"question", "<iframe src=x>"}}, "Question contains potentially dangerous content", "question-check"},
        {{{"fileHash", hash}, {"question", "Which fee?"}, {"scope", "chapter"}}, "Invalid argument: scope", nullptr},
        {{{"fileHash", hash}, {"question", "Which fee?"}, {"knowledgeMode", "web"}}, "Invalid argument: knowledgeMode", nullptr},
        {{{"question", "Which fee?"}}, "Missing argument: fileHash", nullptr},
    };
    for (const auto& r : refusals) {
        json expected{{"error", r.error}};
        if (r.kind) expected["kind"] = r.kind;
        // A refusal and a bad argument both answer 422; the body alone tells them apart. All of
        // these are settled before any stream starts.
        EXPECT_EQ(call("panel.ask", r.args), std::make_pair(422, expected)) << r.args.dump();
    }
}

TEST_F(AiCommandsTest, PanelConversationsThroughTheRouter) {
    // The turn names no scope; the stored one is expected to come back with "document" filled in.
    json turn = {{"question", "What is shown?"}, {"answer", "A chart [p. 3]"}, {"citations", {3}}, {"model", "google-gemma-4-26b-a4b-it"}};
    auto [status, stored] = call("panel.addTurn", {{"fileHash", "h"}, {"turn", turn}});
    ASSERT_EQ(status, 200) << stored.dump();
    // The id is given by the engine when the turn is stored, and is what removeTurn needs later.
    EXPECT_TRUE(stored["id"].get<std::string>().starts_with("turn_"));
    auto conversation = call("panel.conversation", {{"fileHash", "h"}}).second["conversation"];
    EXPECT_EQ(conversation["turns"], json::array({stored}));
    EXPECT_EQ(conversation["turns"][0]["scope"], "document");
    EXPECT_EQ(call("panel.conversationStats", json::object()).second["totalTurns"], 1);
    EXPECT_EQ(call("panel.conversations", json::object()).second["conversations"].size(), 1u);
    EXPECT_EQ(call("panel.addTurn", {{"fileHash", "h"}, {"turn", {{"question", "q"}}}}).second["error"], "Missing argument: answer");
    // A page number must be whole: 2.5 is refused, not rounded.
    EXPECT_EQ(call("panel.addTurn", {{"fileHash", "h"}, {"turn", {{"question", "q"}, {"answer", "a"}, {"pageNumber", 2.5}}}}).second["error"],
              "Invalid argument: pageNumber");

    EXPECT_EQ(call("panel.removeTurn", {{"fileHash", "h"}, {"turnId", stored["id"]}}).first, 200);
    // Removing the last turn leaves a conversation with an empty list, whereas clearing it below
    // leaves null. The empty list also shows that the two refused turns above were not stored.
    EXPECT_EQ(call("panel.conversation", {{"fileHash", "h"}}).second["conversation"]["turns"], json::array());
    EXPECT_EQ(call("panel.clearConversation", {{"fileHash", "h"}}).first, 200);
    EXPECT_EQ(call("panel.conversation", {{"fileHash", "h"}}).second, (json{{"conversation", nullptr}}));
    EXPECT_EQ(call("panel.clearAllConversations", json::object()).first, 200);
}

TEST_F(AiCommandsTest, AnswerReferencesAndSuggestionsThroughTheRouter) {
    auto parsed = call("panel.parseAnswer", {{"text", "Fee [1].\nReferences:\n[1] Page 2: \"40 EUR\""}}).second;
    EXPECT_EQ(parsed["mainText"], "Fee [1].");
    EXPECT_EQ(parsed["references"], json::array({{{"number", 1}, {"page", 2}, {"quote", "40 EUR"}}}));
    // The position is a 0-based offset into the main text: in "Fee [1]." the bracket follows four
    // characters. The reference lines are cut off from mainText and returned as separate records.
    EXPECT_EQ(parsed["citationPositions"][0]["position"], 4);
    EXPECT_EQ(parsed["hasFootnotes"], true);
    // No open document with page-1 text: nothing is asked and nothing suggested.
    EXPECT_EQ(call("panel.suggestions", {{"fileHash", "h"}}), std::make_pair(200, json{{"suggestions", json::array()}}));
    // The empty journal proves that the call above sent no request.
    EXPECT_EQ(call("egress.list", json::object()).second, json::array());
    // "refresh" must be a real boolean; the text "yes" is refused and not read as true.
    EXPECT_EQ(call("panel.suggestions", {{"fileHash", "h"}, {"refresh", "yes"}}).second["error"], "Invalid argument: refresh");
}
