// kelvra models [--json] [--refresh]: the models Kelvra offers for picking, in order.
#include <iomanip>
#include <iostream>
#include <nlohmann/json.hpp>

#include "ai/ai_services.h"
#include "ai/model_registry.h"
#include "cli/subcommand.h"
#include "core/event_bus.h"
#include "core/json_text.h"
#include "core/paths.h"
#include "storage/kv_store.h"

namespace {

// Lists the models offered for picking, as JSON or as a table. It opens the local store, builds
// the AI services on it, refreshes the registry when asked and then prints what get_models
// returns, in that order. The refresh has to come before the fetch to affect the listing.
std::string capability_list(const kelvra::ai::ModelCapabilities& c) {
    std::string out;
    auto add = [&](bool on, const char* name) {
        if (!on) return;
        // The comma goes in only before a later name, so vision and code give vision,code.
        if (!out.empty()) out += ",";
        out += name;
    };
    add(c.vision, "vision");
    add(c.function_calling, "functionCalling");
    add(c.reasoning, "reasoning");
    add(c.code, "code");
    add(c.web_search, "webSearch");
    return out.empty() ? "-" : out;
}

int run_models(const kelvra::cli::Args& args) {
    args.expect_positional(0, "options only");
    auto dir = kelvra::core::data_dir();
    // kv and events are declared before ai, which is given both, so they are destroyed after it.
    kelvra::storage::KvStore kv(dir / "local-storage.sqlite");
    kelvra::core::EventBus events;
    kelvra::ai::AiServices ai(kelvra::ai::AiConfig::from_settings(dir), kv, events);
    if (args.has("--refresh")) ai.models().refresh();  // a failed sync keeps the list and is logged
    auto models = ai.models().get_models();
    if (args.has("--json")) {
        std::cout << kelvra::core::json_text(nlohmann::json(models), 2) << "\n";
        return 0;
    }
    // left stays in force for the rows below, whereas each setw covers one item; the row widths
    // must stay equal to these.
    std::cout << std::left << std::setw(34) << "ID" << std::setw(34) << "NAME" << std::setw(12) << "PRIVACY"
              << std::setw(10) << "CONTEXT"
              << "CAPABILITIES\n";
    for (const auto& m : models)
        std::cout << std::setw(34) << m.id << std::setw(34) << m.name << std::setw(12) << m.privacy << std::setw(10)
                  << m.context_length << capability_list(m.capabilities) << "\n";
    return 0;
}

}  // namespace

KELVRA_SUBCOMMAND("models", "models [--json] [--refresh]", "list the AI models offered for picking",
                  {{"--json", "--refresh"}, {}}, run_models,
                  "Lists the AI models offered for picking, in order: the cached list when it is\n"
                  "younger than 24 hours, else the built-in list. --refresh asks the AI service (or\n"
                  "the provider's public list) first.\n");
