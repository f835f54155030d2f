// The model registry: its cache lifetimes, where a sync takes its list from, parsing the
// provider's list, and the choices it makes for the document panel.
#include <gtest/gtest.h>

#include <atomic>
#include <nlohmann/json.hpp>

#include "ai/builtin_models.h"
#include "ai/model_registry.h"
#include "ai_fixture.h"
#include "storage/kv_store.h"

using namespace kelvra;
using namespace kelvra::test;
using nlohmann::json;

namespace {

// Milliseconds, like the registry's timestamps: one hour is 3,600,000. The LL suffix makes the
// whole product 64-bit.
constexpr std::int64_t kHour = 60LL * 60 * 1000;
constexpr std::int64_t kNow = 1'760'000'000'000;  // a fixed "now"

// Backs a registry with the fake service, a key-value file and a clock the test sets. The AiWiring
// base is built before the members, so dir already exists when kv opens its file in it. The clock
// captures this, so the fixture has to stay where it is and outlive the registries made from it.
struct RegistryFixture : AiWiring {
    storage::KvStore kv{dir.path() / "local-storage.sqlite"};
    std::atomic<std::int64_t> now{kNow};
    ai::WallClock clock = [this] { return now.load(); };

    std::unique_ptr<ai::ModelRegistry> make() {
        return std::make_unique<ai::ModelRegistry>(kv, client, http, fake.provider_url() + "/models", clock);
    }
    void write_cache(std::int64_t fetched_at, json models) {
        kv.set("venice_models_cache", json{{"models", models}, {"fetchedAt", fetched_at}, {"version", "1.0"}}.dump());
    }
};

std::vector<std::string> ids(const std::vector<ai::ModelInfo>& models) {
    std::vector<std::string> out;
    for (const auto& m : models) out.push_back(m.id);
    return out;
}

// Keeps the built-in order, and with an empty skip list returns the full built-in list, deprecated
// models included.
std::vector<std::string> builtin_ids_except(std::initializer_list<const char*> skip) {
    std::vector<std::string> out;
    for (const auto& m : ai::builtin_models())
        if (std::find(skip.begin(), skip.end(), m.id) == skip.end()) out.push_back(m.id);
    return out;
}

const json kCachedModels = json::array({{{"id", "cached-model"}, {"name", "Cached"}, {"privacy", "private"}}});

}  // namespace

TEST(ModelRegistry, CacheAgeDecidesTheStartingListAndTheStartUpSync) {
    // Two limits are bracketed. A cache of 23 hours is still used and one of 25 is not; no sync is
    // due at 11 hours and one is at 23. With 25 hours the registry starts from the built-in list
    // and reports last_sync 0, as if it had never synced.
    struct Case {
        int age_hours;
        bool cache_used;
        bool sync_at_start;
    } cases[] = {{23, true, true}, {11, true, false}, {25, false, true}};
    for (const auto& c : cases) {
        RegistryFixture f;
        f.write_cache(kNow - c.age_hours * kHour, kCachedModels);
        auto registry = f.make();
        EXPECT_EQ(ids(registry->get_models()).front(), c.cache_used ? "cached-model" : "zai-org-glm-5") << c.age_hours;
        EXPECT_EQ(registry->get_sync_status().last_sync, c.cache_used ? kNow - c.age_hours * kHour : 0) << c.age_hours;

        std::promise<std::vector<ai::ModelInfo>> synced;
        // Subscribed before start_auto_sync, because the sync runs in the background and could
        // otherwise finish with nobody listening.
        auto unsubscribe = registry->subscribe([&](const std::vector<ai::ModelInfo>& m) { synced.set_value(m); });
        auto plan = registry->start_auto_sync();
        EXPECT_EQ(plan.sync_at_start, c.sync_at_start) << c.age_hours;
        // The periodic sync is counted from now, not from the cache's age, so all three cases
        // expect kNow plus 21,600,000 ms.
        EXPECT_EQ(plan.next_periodic_at, kNow + 6 * kHour) << c.age_hours;
        if (c.sync_at_start) {
            auto fut = synced.get_future();
            ASSERT_EQ(fut.wait_for(std::chrono::seconds(10)), std::future_status::ready) << c.age_hours;
            // The service's copy, taken as is.
            EXPECT_EQ(ids(fut.get()), (std::vector<std::string>{"zai-org-glm-5", "google-gemma-4-26b-a4b-it", "claude-sonnet-4-6"}));
            EXPECT_EQ(registry->get_sync_status().last_sync, kNow);
            EXPECT_EQ(f.fake.requests(FakeAiService::kServiceModels).size(), 1u);
            EXPECT_TRUE(f.fake.requests(FakeAiService::kProviderModels).empty());
        } else {
            EXPECT_TRUE(f.fake.requests().empty()) << c.age_hours;
        }
        // The listener writes to synced, which is destroyed before registry because it is declared
        // later; unsubscribing first keeps a late notification from reaching a dead promise.
        unsubscribe();
    }
}

TEST(ModelRegistry, UnreadableOrEmptyCacheFallsBackToTheBuiltInList) {
    // Not JSON at all, an empty list, and a models value that is not an array. The second is dated
    // exactly kNow, so it is rejected for being empty and not for its age.
    for (const char* raw : {"not json", R"({"models": [], "fetchedAt": 1760000000000})", R"({"models": 5})"}) {
        RegistryFixture f;
        f.kv.set("venice_models_cache", raw);
        testing::internal::CaptureStderr();
        auto registry = f.make();
        testing::internal::GetCapturedStderr();
        // The built-in list has 30 entries and get_models leaves out the two deprecated ones,
        // giving 28.
        EXPECT_EQ(registry->get_models().size(), 28u) << raw;
        EXPECT_EQ(registry->get_sync_status().last_sync, 0) << raw;
    }
}

TEST(ModelRegistry, SyncFallsBackToTheProviderWhenTheServiceGivesNothing) {
    // The "ok false" case carries a usable list in data, which must still be ignored: the flag
    // decides before the content does. The HTML case shows the same for a 200 status whose body is
    // not JSON.
    struct Case {
        const char* what;
        FakeReply service;
    } cases[] = {
        {"ok with an empty list", FakeReply::json({{"ok", true}, {"data", json::array()}})},
        {"ok false", FakeReply::json({{"ok", false}, {"data", kCachedModels}})},
        {"server error", FakeReply::json({{"message", "down"}}, 500)},
        {"HTML", FakeReply::text("<html></html>", "text/html", 200)},
    };
    for (auto& c : cases) {
        RegistryFixture f;
        f.fake.script(FakeAiService::kServiceModels, c.service);
        auto registry = f.make();
        auto models = registry->sync_models();
        // The fake provider lists glm-5, llama and an image model; the built-ins fill the rest.
        auto expected = std::vector<std::string>{"zai-org-glm-5", "llama-3.3-70b"};
        // sync_models returns the merged list with deprecated built-ins still in it, so the count
        // here is 30: two from the provider and 28 filled in. get_models would show fewer.
        for (auto& id : builtin_ids_except({"zai-org-glm-5", "llama-3.3-70b"})) expected.push_back(id);
        EXPECT_EQ(ids(models), expected) << c.what;
        EXPECT_EQ(f.fake.requests(FakeAiService::kProviderModels).size(), 1u) << c.what;
        EXPECT_EQ(f.fake.requests(FakeAiService::kProviderModels).at(0).headers.count("authorization"), 0u);
        auto cache = json::parse(f.kv.get("venice_models_cache").value());
        EXPECT_EQ(cache["fetchedAt"], kNow) << c.what;
        EXPECT_EQ(cache["version"], "1.0");
        EXPECT_EQ(cache["models"].size(), models.size());
    }
}

TEST(ModelRegistry, WhenBothSourcesFailTheListStaysAndNothingIsWritten) {
    RegistryFixture f;
    f.write_cache(kNow - 2 * kHour, kCachedModels);
    f.fake.script(FakeAiService::kServiceModels, FakeReply::json({{"ok", true}, {"data", json::array()}}));
    f.fake.script(FakeAiService::kProviderModels, FakeReply::json({{"error", "rate limited"}}, 429));
    auto registry = f.make();
    bool notified = false;
    registry->subscribe([&](const auto&) { notified = true; });
    testing::internal::CaptureStderr();
    EXPECT_EQ(ids(registry->sync_models()), std::vector<std::string>{"cached-model"});
    f.fake.script(FakeAiService::kServiceModels, FakeReply::json({{"ok", true}, {"data", json::array()}}));
    // A 200 status is not enough either: this body is HTML, so it counts as a failed sync just
    // like the 429 before it.
    f.fake.script(FakeAiService::kProviderModels, FakeReply::text("<html>", "text/html", 200));
    EXPECT_EQ(ids(registry->sync_models()), std::vector<std::string>{"cached-model"});
    auto log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("[ModelRegistry] Sync failed, using cached models:"), std::string::npos) << log;
    EXPECT_FALSE(notified);
    // Keeping the old date matters: a failed sync that refreshed fetchedAt would make a
    // two-hour-old list look new and put off the next start-up sync.
    EXPECT_EQ(json::parse(f.kv.get("venice_models_cache").value())["fetchedAt"], kNow - 2 * kHour);
}

TEST(ModelRegistry, ProviderEntriesAreParsedAndMergedWithTheBuiltIns) {
    json body = {{"data",
                  {{{"id", "openai-gpt-oss-120b"}, {"type", "chat"}},
                   {{"id", "openai-gpt-52"}},
                   {{"id", "llama-3.3-70b"}, {"name", "Llama"}, {"description", ""}},
                   {{"id", "some-new-model"},
                    {"context_length", 64000},
                    {"capabilities", {{"vision", true}, {"function_calling", true}}},
                    {"reasoning", true},
                    {"code_optimized", true},
                    {"pricing", {{"input", 0.5}, {"output_per_million", 2.0}}},
                    {"deprecated", true},
                    {"deprecation_date", "2026-05-01"},
                    {"replacement_model", "zai-org-glm-5"}},
                   {{"id", "kimi-local"}, {"privacy", "private"}},
                   {{"id", "flux-dev"}, {"type", "image"}}}}};
    auto models = ai::ModelRegistry::parse_api_response(body);

    std::map<std::string, ai::ModelInfo> by_id;
    for (auto& m : models) by_id[m.id] = m;
    struct Privacy {
        const char* id;
        const char* privacy;
    } privacy[] = {{"openai-gpt-oss-120b", "private"}, {"openai-gpt-52", "anonymized"}, {"llama-3.3-70b", "private"},
                   {"some-new-model", "private"},      {"kimi-local", "private"}};
    for (auto& p : privacy) EXPECT_EQ(by_id.at(p.id).privacy, p.privacy) << p.id;
    EXPECT_EQ(by_id.count("flux-dev"), 0u);

    auto& fresh = by_id.at("some-new-model");
    EXPECT_EQ(fresh.name, "some-new-model");
    EXPECT_EQ(fresh.context_length, 64000);
    // Flags are gathered from two places: vision and function_calling sit under capabilities,
    // reasoning and code_optimized at the top level of the entry. Pricing likewise accepts both
    // the short key input and the long key output_per_million.
    EXPECT_TRUE(fresh.capabilities.vision && fresh.capabilities.function_calling && fresh.capabilities.reasoning &&
                fresh.capabilities.code);
    EXPECT_FALSE(fresh.capabilities.web_search);
    ASSERT_TRUE(fresh.pricing);
    EXPECT_EQ(fresh.pricing->input_per_million, 0.5);
    EXPECT_EQ(fresh.pricing->output_per_million, 2.0);
    EXPECT_TRUE(fresh.deprecated);
    EXPECT_EQ(fresh.deprecation_date, "2026-05-01");
    EXPECT_EQ(fresh.replacement_model, "zai-org-glm-5");
    EXPECT_EQ(by_id.at("openai-gpt-52").context_length, 131000);
    // The entry's own name is kept, but an empty description counts as missing and is filled in.
    EXPECT_EQ(by_id.at("llama-3.3-70b").name, "Llama");
    EXPECT_EQ(by_id.at("llama-3.3-70b").description, "128k context, well-rounded for general tasks");  // from the built-in

    // Listed entries first, in their order; then the missing built-ins in built-in order, so
    // "qwen3-4b" (not listed) is still offered, after the listed ones.
    std::vector<std::string> expected{"openai-gpt-oss-120b", "openai-gpt-52", "llama-3.3-70b", "some-new-model", "kimi-local"};
    for (auto& id : builtin_ids_except({"openai-gpt-oss-120b", "openai-gpt-52", "llama-3.3-70b"})) expected.push_back(id);
    EXPECT_EQ(ids(models), expected);

    // The "models" array is read when there is no "data"; a list without chat models is the
    // built-in list.
    EXPECT_EQ(ids(ai::ModelRegistry::parse_api_response({{"models", {{{"id", "qwen3-4b"}}}}})).front(), "qwen3-4b");
    EXPECT_EQ(ids(ai::ModelRegistry::parse_api_response({{"data", {{{"id", "tts"}, {"type", "tts"}}}}})),
              builtin_ids_except({}));
}

TEST(ModelRegistry, PrivacyIsTheEntrysOwnOrFollowsTheId) {
    // The entry's own privacy field comes first, as the two claude-x rows show. Without it the id
    // decides: letter case is ignored (Gemini-Next) and a match may sit inside the id (my-gpt).
    // openai-gpt-oss-120b contains gpt too yet stays private, so that exception has to win over
    // the general match. An id that matches nothing, such as llama-3.3-70b, is private.
    struct Case {
        json entry;
        const char* privacy;
    } cases[] = {
        {{{"id", "openai-gpt-oss-120b"}}, "private"},   {{{"id", "openai-gpt-52"}}, "anonymized"},
        {{{"id", "llama-3.3-70b"}}, "private"},         {{{"id", "Gemini-Next"}}, "anonymized"},
        {{{"id", "claude-x"}}, "anonymized"},           {{{"id", "grok-5"}}, "anonymized"},
        {{{"id", "kimi-k3"}}, "anonymized"},            {{{"id", "my-gpt"}}, "anonymized"},
        {{{"id", "claude-x"}, {"privacy", "private"}}, "private"},
        {{{"id", "llama"}, {"privacy", "anonymized"}}, "anonymized"},
    };
    for (auto& c : cases) EXPECT_EQ(ai::determine_privacy(c.entry), c.privacy) << c.entry.dump();
}

TEST(ModelRegistry, DeprecatedModelsAreFoundButNeverOffered) {
    RegistryFixture f;
    auto registry = f.make();
    auto offered = ids(registry->get_models());
    EXPECT_EQ(offered, builtin_ids_except({"mistral-31-24b", "google-gemma-3-27b-it"}));
    auto vision = ids(registry->get_vision_models());
    EXPECT_EQ(std::count(vision.begin(), vision.end(), "google-gemma-3-27b-it"), 0);
    EXPECT_EQ(std::count(vision.begin(), vision.end(), "mistral-31-24b"), 0);
    auto by_privacy = registry->get_models_by_privacy();
    // Both groups leave out deprecated models as well: 14 private and 14 anonymized make the 28
    // offered.
    EXPECT_EQ(by_privacy.private_models.size() + by_privacy.anonymized.size(), offered.size());
    EXPECT_EQ(by_privacy.anonymized.size(), 14u);

    auto gemma3 = registry->get_model("google-gemma-3-27b-it");
    ASSERT_TRUE(gemma3);
    EXPECT_EQ(gemma3->deprecation_date, "2026-04-01");
    EXPECT_TRUE(registry->is_deprecated("google-gemma-3-27b-it"));
    // One step is followed: the answer is the direct successor, even though that model is
    // deprecated too. A caller that needs an offered model has to check the result again.
    EXPECT_EQ(registry->get_replacement("mistral-31-24b"), "google-gemma-3-27b-it");
    EXPECT_FALSE(registry->is_deprecated("no-such-model"));
    EXPECT_FALSE(registry->get_model("no-such-model"));
}

TEST(ModelRegistry, InitialModelStartsOnlyOnAKnownPrivateChoice) {
    // A stored choice counts when the registry knows the model and it is private. claude-opus-4-6
    // fails as anonymized, retired-model and the empty string as unknown, and these fall back to
    // zai-org-glm-5.
    struct Case {
        std::optional<std::string> stored;
        const char* initial;
    } cases[] = {{std::nullopt, "zai-org-glm-5"},
                 {"claude-opus-4-6", "zai-org-glm-5"},
                 {"qwen3-4b", "qwen3-4b"},
                 {"retired-model", "zai-org-glm-5"},
                 {"", "zai-org-glm-5"}};
    RegistryFixture f;
    // One registry serves the five cases while the stored value changes under it, so initial_model
    // has to read the preference on each call.
    auto registry = f.make();
    for (auto& c : cases) {
        if (c.stored)
            f.kv.set("kelvra_preferred_model", *c.stored);
        else
            f.kv.remove("kelvra_preferred_model");
        EXPECT_EQ(registry->initial_model(), c.initial) << c.stored.value_or("(unset)");
    }
    EXPECT_TRUE(registry->is_anonymized_model("claude-opus-4-6"));
    EXPECT_FALSE(registry->is_anonymized_model("qwen3-4b"));
    // False here means not known to be anonymized, which is weaker than private; that is why
    // initial_model cannot rest on this answer alone.
    EXPECT_FALSE(registry->is_anonymized_model("unknown"));
}

TEST(ModelRegistry, RecommendationsFollowTaskModeAndType) {
    // Mode goes before type: vision with legal still gives the vision model. Among the text rows
    // technical gets the coder model, and the others end at the general one, as do empty values.
    struct Case {
        const char* mode;
        const char* type;
        const char* model;
    } cases[] = {
        {"vision", "legal", "google-gemma-4-26b-a4b-it"}, {"hybrid", "", "zai-org-glm-5"},
        {"text", "research", "zai-org-glm-5"},            {"text", "legal", "zai-org-glm-5"},
        {"text", "technical", "qwen3-coder-480b-a35b-instruct"}, {"text", "comic", "zai-org-glm-5"},
        {"", "", "zai-org-glm-5"},
    };
    for (auto& c : cases)
        EXPECT_EQ(ai::ModelRegistry::recommend_for_document(c.mode, c.type), c.model) << c.mode << "/" << c.type;
    EXPECT_EQ(ai::ModelRegistry::get_recommended("code"), "qwen3-coder-480b-a35b-instruct");
    EXPECT_EQ(ai::ModelRegistry::get_recommended("vision"), "google-gemma-4-26b-a4b-it");
    EXPECT_EQ(ai::ModelRegistry::get_recommended("translation"), "zai-org-glm-5");
}

TEST(ModelRegistry, ObserversHearEachSyncAndAFailingOneDoesNotStopTheOthers) {
    RegistryFixture f;
    auto registry = f.make();
    int first = 0, last = 0;
    registry->subscribe([&](const auto&) { ++first; });
    // Sits between two working observers, so whichever way the registry walks its list one of them
    // comes after the throw.
    registry->subscribe([&](const auto&) -> void { throw std::runtime_error("observer broke"); });
    auto unsubscribe = registry->subscribe([&](const auto& models) { last = static_cast<int>(models.size()); });
    testing::internal::CaptureStderr();
    registry->refresh();
    auto log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(first, 1);
    // The service's list is taken as is, without the built-ins merged in, so the count is 3 and
    // not 30.
    EXPECT_EQ(last, 3);
    EXPECT_NE(log.find("[ModelRegistry] Listener error: observer broke"), std::string::npos);
    unsubscribe();
    registry->refresh();
    EXPECT_EQ(first, 2);
    EXPECT_EQ(last, 3);

    auto status = registry->get_sync_status();
    EXPECT_EQ(status.last_sync, kNow);
    EXPECT_EQ(status.model_count, 3u);
    EXPECT_FALSE(status.stale);
    // Staleness is worked out when asked: moving the clock 25 hours turns it true with no sync or
    // write in between.
    f.now += 25 * kHour;
    EXPECT_TRUE(registry->get_sync_status().stale);

    // After destroy nothing more goes out and the list stays.
    auto asked = f.fake.requests().size();
    registry->destroy();
    EXPECT_EQ(registry->refresh().size(), 3u);
    EXPECT_EQ(f.fake.requests().size(), asked);
    EXPECT_EQ(first, 2);
}
