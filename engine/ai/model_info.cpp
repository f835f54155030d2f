/*
 * Translates model descriptions between JSON and ModelInfo. model_from_json builds on
 * model_identity, which rejects entries without an id, then adds the limits, capabilities, prices,
 * privacy and deprecation details it finds. Fields of an unexpected type are mostly passed over
 * rather than rejecting the model, and to_json writes the result in the same key names, so its
 * output can be read back.
 */
#include "ai/model_info.h"

#include <cctype>
#include <nlohmann/json.hpp>

#include "core/json_text.h"

namespace kelvra::ai {

using nlohmann::json;

void to_json(json& j, const ModelInfo& m) {
    j = json{{"id", m.id},
             {"name", m.name},
             {"description", m.description},
             {"contextLength", m.context_length},
             {"capabilities",
              {{"vision", m.capabilities.vision},
               {"functionCalling", m.capabilities.function_calling},
               {"reasoning", m.capabilities.reasoning},
               {"code", m.capabilities.code},
               {"webSearch", m.capabilities.web_search}}},
             {"privacy", m.privacy},
             {"deprecated", m.deprecated}};
    // Optional parts are left out when unset, not written as null.
    if (m.pricing)
        j["pricing"] = {{"inputPerMillion", m.pricing->input_per_million},
                        {"outputPerMillion", m.pricing->output_per_million}};
    if (m.deprecation_date) j["deprecationDate"] = *m.deprecation_date;
    if (m.replacement_model) j["replacementModel"] = *m.replacement_model;
}

namespace {
// Only a real JSON true counts; a missing key, the number 1 or the string "true" gives false.
bool flag(const json& j, const char* key) {
    auto it = j.find(key);
    return it != j.end() && it->is_boolean() && it->get<bool>();
}
}  // namespace

std::string determine_privacy(const json& entry) {
    auto own = core::string_member(entry, "privacy");
    // A stated value wins only if it is one of these two; otherwise the id decides.
    if (own == "private" || own == "anonymized") return own;
    auto id = core::string_member(entry, "id");
    for (auto& c : id) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Must come before the loop: such an id also contains "openai" and "gpt" and would come out as
    // "anonymized".
    if (id.find("openai-gpt-oss") != std::string::npos) return "private";
    for (const char* frontier : {"gemini", "claude", "grok", "openai", "gpt", "kimi"})
        if (id.find(frontier) != std::string::npos) return "anonymized";
    return "private";
}

std::optional<ModelInfo> model_identity(const json& entry) {
    if (!entry.is_object()) return std::nullopt;
    ModelInfo m;
    m.id = core::string_member(entry, "id");
    // The id is the one required field; a missing name falls back to it.
    if (m.id.empty()) return std::nullopt;
    m.name = core::string_member(entry, "name");
    if (m.name.empty()) m.name = m.id;
    m.description = core::string_member(entry, "description");
    return m;
}

std::optional<ModelInfo> model_from_json(const json& j) {
    auto identity = model_identity(j);
    if (!identity) return std::nullopt;
    // From here `j` is known to be an object, since model_identity has checked it.
    ModelInfo m = std::move(*identity);
    // A fractional number is cut to a whole one: 4096.5 becomes 4096.
    if (auto it = j.find("contextLength"); it != j.end() && it->is_number()) m.context_length = it->get<long long>();
    if (auto c = j.find("capabilities"); c != j.end() && c->is_object()) {
        m.capabilities.vision = flag(*c, "vision");
        m.capabilities.function_calling = flag(*c, "functionCalling");
        m.capabilities.reasoning = flag(*c, "reasoning");
        m.capabilities.code = flag(*c, "code");
        m.capabilities.web_search = flag(*c, "webSearch");
    }
    if (auto p = j.find("pricing"); p != j.end() && p->is_object()) {
        ModelPricing pricing;
        if (auto i = p->find("inputPerMillion"); i != p->end() && i->is_number())
            pricing.input_per_million = i->get<double>();
        if (auto o = p->find("outputPerMillion"); o != p->end() && o->is_number())
            pricing.output_per_million = o->get<double>();
        // Set whenever a pricing object is present, even an empty one; a price that is missing or
        // not a number keeps the struct's default.
        m.pricing = pricing;
    }
    m.privacy = determine_privacy(j);
    m.deprecated = flag(j, "deprecated");
    // An empty string leaves the optional unset, so to_json omits the key.
    if (auto d = core::string_member(j, "deprecationDate"); !d.empty()) m.deprecation_date = d;
    if (auto r = core::string_member(j, "replacementModel"); !r.empty()) m.replacement_model = r;
    return m;
}

}  // namespace kelvra::ai
