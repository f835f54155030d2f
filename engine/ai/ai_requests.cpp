/*
 * Turns request structs into the JSON the AI service receives, and reads a chat request from the
 * view back into a struct. The writers assign the fixed fields first, then put_generation or
 * put_optional adds the rest, so an unset optional leaves no key behind. Nested chunks, images and
 * rectangles go through their own to_json overloads, which the JSON library finds by argument
 * type. The reader throws UserError at the first field of the wrong type.
 */
#include "ai/ai_requests.h"

#include <nlohmann/json.hpp>

#include "core/user_error.h"

namespace kelvra::ai {

using nlohmann::json;

namespace {
// The test is for presence, not for truth: a temperature set to 0 is still written as 0.
template <typename T>
void put_optional(json& j, const char* key, const std::optional<T>& v) {
    if (v) j[key] = *v;
}

// Call it after j has been assigned, because assigning a new object would drop the keys added
// here. The model is written even when empty.
void put_generation(json& j, const std::string& model, const std::optional<double>& temperature,
                    const std::optional<int>& max_output_tokens) {
    j["model"] = model;
    put_optional(j, "temperature", temperature);
    put_optional(j, "maxOutputTokens", max_output_tokens);
}
}  // namespace

void to_json(json& j, const ContextChunk& v) { j = json{{"text", v.text}, {"page", v.page}}; }
void to_json(json& j, const ImageInput& v) { j = json{{"base64", v.base64}, {"page", v.page}}; }
void to_json(json& j, const PageRect& v) {
    j = json{{"x", v.x}, {"y", v.y}, {"width", v.width}, {"height", v.height}};
}

void to_json(json& j, const AskDocumentRequest& v) {
    j = json{{"fileHash", v.file_hash}, {"mode", v.mode}, {"chunks", v.chunks}};
    // In "qa" mode the key is present even for an empty question; a "summary" request with an
    // empty question has no such key.
    if (v.mode == "qa" || !v.question.empty()) j["question"] = v.question;
    put_generation(j, v.model, v.temperature, v.max_output_tokens);
}

void to_json(json& j, const AskVisionRequest& v) {
    j = json{{"fileHash", v.file_hash}, {"question", v.question}, {"images", v.images}, {"mode", "vision"}};
    put_generation(j, v.model, v.temperature, v.max_output_tokens);
}

void to_json(json& j, const ExtractFigureRequest& v) {
    j = json{{"fileHash", v.file_hash}, {"page", v.page},         {"rect", v.rect},
             {"density", v.density},    {"contextHint", v.context_hint}, {"imageDataUrl", v.image_data_url}};
    put_optional(j, "extractionDensity", v.extraction_density);
    put_generation(j, v.model, v.temperature, v.max_output_tokens);
}

void to_json(json& j, const ExtractTableRequest& v) {
    j = json{{"fileHash", v.file_hash}, {"page", v.page}, {"rect", v.rect}, {"regionText", v.region_text}};
    put_generation(j, v.model, v.temperature, v.max_output_tokens);
}

void to_json(json& j, const DetectPiiRequest& v) { j = json{{"fileHash", v.file_hash}, {"chunks", v.chunks}}; }

// Any mode but "chat" takes the second branch, where a history or max_output_tokens that was set
// is left out, not refused.
void to_json(json& j, const StreamChatRequest& v) {
    j = json{{"mode", v.mode}, {"question", v.question}, {"model", v.model}};
    put_optional(j, "temperature", v.temperature);
    if (v.mode == "chat") {
        // An explicit array, so that an empty history is sent as [] and not as null.
        json history = json::array();
        for (const auto& t : v.history) history.push_back({{"role", t.role}, {"content", t.content}});
        j["history"] = std::move(history);
        put_optional(j, "maxOutputTokens", v.max_output_tokens);
        j["webSearch"] = v.web_search;
        j["webCitations"] = v.web_citations;
        put_optional(j, "reasoningEffort", v.reasoning_effort);
    } else {
        j["chunks"] = v.chunks;
        j["knowledgeMode"] = v.knowledge_mode;
    }
}

void to_json(json& j, const AnalyzeImagesRequest& v) {
    json images = json::array();
    for (const auto& i : v.images) images.push_back({{"pageNumber", i.page_number}, {"base64", i.base64}});
    j = json{{"images", std::move(images)}, {"mode", v.mode}, {"model", v.model}, {"batchSize", v.batch_size}};
    put_optional(j, "prompt", v.prompt);
}

namespace {
// Being noreturn, it lets callers use the iterator right after a type test. The innermost key is
// reported: a chunk whose page is a string gives "Invalid argument: page", not "chunks".
[[noreturn]] void bad(const char* field) { throw UserError(std::string("Invalid argument: ") + field); }

// Missing and null both give the fallback, but an empty string is kept: "mode": "" does not become
// "qa" and so fails the mode check.
std::string text(const json& j, const char* key, std::string fallback = {}) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) return fallback;
    if (!it->is_string()) bad(key);
    return it->get<std::string>();
}

template <typename T>
std::optional<T> number(const json& j, const char* key) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) return std::nullopt;
    if (!it->is_number()) bad(key);
    return it->get<T>();
}
}  // namespace

StreamChatRequest stream_chat_request_from_json(const json& j) {
    // On a non-object, find() reports each key as missing, and the result would silently be a
    // request made of defaults.
    if (!j.is_object()) bad("request");
    StreamChatRequest r;
    r.mode = text(j, "mode", "qa");
    // to_json treats an unknown mode like "qa", so a misspelt one has to be stopped here.
    if (r.mode != "qa" && r.mode != "chat") bad("mode");
    r.question = text(j, "question");
    r.model = text(j, "model");
    r.temperature = number<double>(j, "temperature");
    if (auto it = j.find("chunks"); it != j.end() && !it->is_null()) {
        if (!it->is_array()) bad("chunks");
        for (const auto& c : *it) {
            if (!c.is_object()) bad("chunks");
            r.chunks.push_back({text(c, "text"), number<int>(c, "page").value_or(1)});
        }
    }
    r.knowledge_mode = text(j, "knowledgeMode", "document");
    if (auto it = j.find("history"); it != j.end() && !it->is_null()) {
        if (!it->is_array()) bad("history");
        for (const auto& t : *it) {
            if (!t.is_object()) bad("history");
            r.history.push_back({text(t, "role"), text(t, "content")});
        }
    }
    r.max_output_tokens = number<int>(j, "maxOutputTokens");
    r.web_search = text(j, "webSearch", "auto");
    if (auto it = j.find("webCitations"); it != j.end() && !it->is_null()) {
        if (!it->is_boolean()) bad("webCitations");
        r.web_citations = it->get<bool>();
    }
    // An empty effort counts as unset, so to_json omits the key instead of sending an empty
    // string.
    if (auto effort = text(j, "reasoningEffort"); !effort.empty()) r.reasoning_effort = effort;
    return r;
}

}  // namespace kelvra::ai
