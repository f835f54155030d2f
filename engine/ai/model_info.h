#pragma once
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

namespace kelvra::ai {

struct ModelCapabilities {
    bool vision = false;
    bool function_calling = false;
    bool reasoning = false;
    bool code = false;
    bool web_search = false;
};

struct ModelPricing {
    double input_per_million = 0;
    double output_per_million = 0;
};

// `ModelInfo`: one model the user can pick.
struct ModelInfo {
    std::string id;
    std::string name;
    std::string description;
    long long context_length = 0;
    ModelCapabilities capabilities;
    std::optional<ModelPricing> pricing;
    std::string privacy = "private";  // "private" or "anonymized"
    bool deprecated = false;
    std::optional<std::string> deprecation_date;  // "2026-03-29"
    std::optional<std::string> replacement_model;
};

// JSON form (lower camel case): id, name, description, contextLength, capabilities {vision,
// functionCalling, reasoning, code, webSearch}, pricing {inputPerMillion, outputPerMillion},
// privacy, deprecated, deprecationDate, replacementModel.
void to_json(nlohmann::json& j, const ModelInfo& m);
// `determinePrivacy`: the entry's own "private"/"anonymized" `privacy` when it has one; else
// from the lower-cased id: "openai-gpt-oss" is private (open weights, checked first); "gemini",
// "claude", "grok", "openai", "gpt" or "kimi" is anonymized; anything else private.
std::string determine_privacy(const nlohmann::json& entry);

// Reads that form back; nullopt when the record has no id. Missing fields take defaults; a
// missing privacy is determined from the id.
std::optional<ModelInfo> model_from_json(const nlohmann::json& j);
// The part every model list names alike: the entry's "id", "name" (the id when empty) and
// "description". None when the entry is not an object or has no id.
std::optional<ModelInfo> model_identity(const nlohmann::json& entry);

}  // namespace kelvra::ai
