// The AI area's commands as the view calls them (no network: nothing here reaches a service).
#include <gtest/gtest.h>

#include <future>
#include <nlohmann/json.hpp>

#include "ai/builtin_models.h"
#include "host_bridge/engine.h"
#include "host_bridge/router.h"
#include "storage/kv_store.h"
#include "support/temp_dir.h"

using namespace kelvra;
using namespace kelvra::host_bridge;
using nlohmann::json;

namespace {

class AiCommandsTest : public testing::Test {
protected:
    test::TempDir dir;
    Engine engine{dir.path()};
    Router router{engine, [](std::string_view) { return std::optional<std::string_view>(); }};

    std::pair<int, json> call(const std::string& name, const json& args) {
        std::promise<HttpResponse> p;
        router.handle({"POST", "/ipc/" + name, "", args.dump(), {}}, [&](HttpResponse r) { p.set_value(std::move(r)); });
        auto r = p.get_future().get();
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
    for (const auto& m : ai::builtin_models())
        if (!m.deprecated) expected.push_back(m.id);
    EXPECT_EQ(ids, expected);
    EXPECT_EQ(models[0], (json{{"id", "zai-org-glm-5"},
                               {"name", "GLM 5"},
                               {"description", "198k context, reasoning & code \u2014 flagship Venice model"},
                               {"contextLength", 198000},
                               {"capabilities",
                                {{"vision", false}, {"functionCalling", true}, {"reasoning", true}, {"code", true}, {"webSearch", false}}},
                               {"privacy", "private"},
                               {"deprecated", false}}));
}

TEST_F(AiCommandsTest, RecommendationsAndTheStartingModel) {
    struct Case {
        json args;
        const char* model;
    } cases[] = {{{{"task", "code"}}, "qwen3-coder-480b-a35b-instruct"},
                 {{{"mode", "vision"}, {"type", "research"}}, "google-gemma-4-26b-a4b-it"},
                 {{{"mode", "text"}, {"type", "technical"}}, "qwen3-coder-480b-a35b-instruct"},
                 {json::object(), "zai-org-glm-5"}};
    for (auto& c : cases) EXPECT_EQ(call("models.recommend", c.args).second["model"], c.model) << c.args.dump();

    engine.kv().set("kelvra_preferred_model", "qwen3-4b");
    EXPECT_EQ(call("models.initial", json::object()).second["model"], "qwen3-4b");
    engine.kv().set("kelvra_preferred_model", "claude-opus-4-6");
    EXPECT_EQ(call("models.initial", json::object()).second["model"], "zai-org-glm-5");
}

TEST_F(AiCommandsTest, EgressJournalAndStreamsAreReachable) {
    EXPECT_EQ(call("egress.list", json::object()), std::make_pair(200, json::array()));
    EXPECT_EQ(call("ai.cancelStream", {{"streamId", "nope"}}), std::make_pair(200, json{{"cancelled", false}}));
    auto [status, body] = call("ai.streamChat", {{"mode", "essay"}});
    EXPECT_EQ(status, 422);
    EXPECT_EQ(body["error"], "Invalid argument: mode");
}

TEST_F(AiCommandsTest, ErrorClassificationThroughTheRouter) {
    auto [status, body] = call("ai.classifyError", {{"message", "429 Too Many Requests: retry after 42 seconds"}});
    ASSERT_EQ(status, 200);
    EXPECT_EQ(body["type"], "rate_limit");
    EXPECT_EQ(body["waitTimeSeconds"], 42);
    EXPECT_EQ(body["waitText"], "42 seconds");
    EXPECT_EQ(call("ai.emptyAnswerError", json::object()).second["message"], "AI returned empty response");
    EXPECT_EQ(call("ai.formatWait", {{"seconds", 65}}), std::make_pair(200, json{{"text", "1m 5s"}}));
    EXPECT_EQ(call("ai.formatWait", {{"seconds", -1}}).first, 422);
    EXPECT_EQ(call("ai.classifyError", json::object()), std::make_pair(422, json{{"error", "Missing argument: message"}}));
}
