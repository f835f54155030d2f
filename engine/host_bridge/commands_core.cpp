// app.*, kv.*, frontend_ready and opener.openUrl.
#include <nlohmann/json.hpp>

#include "core/settings.h"
#include "host_bridge/command_args.h"
#include "host_bridge/command_sets.h"
#include "host_bridge/engine.h"
#include "host_bridge/external_links.h"
#include "storage/kv_store.h"

namespace kelvra::host_bridge {

using nlohmann::json;

// Registers the small commands the view needs outside any document: reporting that it is ready,
// reading product details, keeping key-value pairs and opening outside links. The handlers are
// thin and answer null when there is nothing to return. All but app.info hold the engine by
// reference, so it must outlive them.
void register_core_commands(Engine& e) {
    auto& c = e.commands();

    c.add("frontend_ready", [&e](const json&) {
        e.frontend_ready();
        return json(nullptr);
    });

    c.add("app.info", [](const json&) {
        const auto& s = core::settings();
        return json{{"name", s.product_name},
                    {"version", s.version},
                    {"identifier", s.identifier},
                    {"description", s.description},
                    {"supportEmail", s.support_email},
                    {"aiServiceUrl", s.ai_service_url}};
    });

    c.add("kv.getAll", [&e](const json&) {
        // Starts as an object so that an empty store answers {} and not null.
        json out = json::object();
        for (auto& [k, v] : e.kv().all()) out[k] = v;
        return out;
    });
    c.add("kv.set", [&e](const json& a) {
        auto key = text_arg(a, "key");
        e.kv().set(key, text_arg(a, "value"));
        return json(nullptr);
    });
    c.add("kv.remove", [&e](const json& a) {
        e.kv().remove(text_arg(a, "key"));
        return json(nullptr);
    });

    c.add("opener.openUrl", [&e](const json& a) {
        // What gets opened is the link external_link returns, not the text the view sent.
        auto link = external_link(text_arg(a, "url"));
        if (!link) throw UserError("This link cannot be opened");
        // The hook may be unset, and testing it first turns that case into a message.
        if (!e.open_external) throw UserError("Opening links is not available here");
        e.open_external(*link);
        return json(nullptr);
    });
}

}  // namespace kelvra::host_bridge
