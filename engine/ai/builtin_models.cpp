/*
 * Supplies a fixed list of models from a table compiled into the program. The first call to
 * builtin_models() converts the compact rows into ModelInfo values, unpacking the capability bits
 * and deprecation data; later calls return the same vector. Nothing here touches the network or
 * the clock.
 */
#include "ai/builtin_models.h"

namespace kelvra::ai {

namespace {
// Capability flags of the table below.
constexpr unsigned V = 1, F = 2, R = 4, C = 8, W = 16;  // vision, functionCalling, reasoning, code, webSearch

// Rows are filled by position, so a new field belongs at the end with a default, or the existing
// rows must change with it. The strings are pointers to literals and need no owner. A replacement
// without a deprecation date has no effect, since model() reads it only for dated rows.
struct Row {
    const char* id;
    const char* name;
    const char* description;
    long long context_length;
    unsigned capabilities;
    const char* privacy;
    const char* deprecation_date = nullptr;  // deprecated when set
    const char* replacement = nullptr;
};

// Copies the row's text into a ModelInfo and leaves fields the table does not cover at their own
// defaults.
ModelInfo model(const Row& r) {
    ModelInfo m;
    m.id = r.id;
    m.name = r.name;
    m.description = r.description;
    m.context_length = r.context_length;
    // The order here must follow the capability fields of ModelInfo, as nothing is matched by
    // name. For example, V | R | C is 1 + 4 + 8 = 13 and gives true, false, true, true, false,
    // while 0 gives five times false.
    m.capabilities = {(r.capabilities & V) != 0, (r.capabilities & F) != 0, (r.capabilities & R) != 0,
                      (r.capabilities & C) != 0, (r.capabilities & W) != 0};
    m.privacy = r.privacy;
    // The presence of a date alone marks the model deprecated; it is not compared with the current
    // day, so a future date counts as well. Give such a row a replacement too, because the pointer
    // is assigned without a null test.
    if (r.deprecation_date) {
        m.deprecated = true;
        m.deprecation_date = r.deprecation_date;
        m.replacement_model = r.replacement;
    }
    return m;
}

// Row order is the order callers see. A replacement is the id of another row, and no check ties
// the two, so renaming or removing a row means searching the replacements as well. They can chain:
// one deprecated row points to a second that is itself deprecated, and model() copies the link
// without following it. Context sizes quoted in a description are separate text from
// context_length and have to be changed together with it.
const Row kRows[] = {
    {"zai-org-glm-5", "GLM 5",
     "198k context, reasoning & code — flagship Venice model",
     198'000, F | R | C, "private"},
    {"zai-org-glm-4.7", "GLM 4.7 (Venice Large)",
     "198k context, strong reasoning",
     198'000, F | R, "private"},
    {"qwen3-235b-a22b-instruct-2507", "Qwen 3 235B Instruct",
     "128k context, strong general-purpose model",
     128'000, F, "private"},
    {"qwen3-coder-480b-a35b-instruct", "Qwen 3 Coder 480B",
     "256k context, purpose-built for code",
     256'000, F | C, "private"},
    {"qwen3-vl-235b-a22b", "Qwen3 VL 235B",
     "256k context, large private vision model",
     256'000, V, "private"},
    {"mistral-31-24b", "Mistral 3.1 24B (Venice Medium)",
     "128k context, native vision support",
     128'000, V | F, "private", "2026-03-29", "google-gemma-3-27b-it"},
    {"llama-3.3-70b", "Llama 3.3 70B",
     "128k context, well-rounded for general tasks",
     128'000, F, "private"},
    {"deepseek-v3.2", "DeepSeek V3.2",
     "160k context, strong reasoning & web search",
     160'000, R | W, "private"},
    {"minimax-m25", "MiniMax M2.5",
     "198k context, reasoning & code",
     198'000, R | C, "private"},
    {"venice-uncensored", "Venice Uncensored",
     "Unrestricted, ideal for scientific & medical content",
     32'000, 0, "private"},
    {"qwen3-4b", "Qwen3 4B (Venice Small)",
     "Fast responses, reasoning-capable small model",
     32'000, R, "private"},
    {"google-gemma-4-26b-a4b-it", "Google Gemma 4 26B A4B",
     "Recommended Gemma 4 — vision-capable MoE flagship",
     198'000, V | R, "private"},
    {"google-gemma-4-31b-it", "Google Gemma 4 31B",
     "Dense Gemma 4 — currently failing upstream on Venice (use 26B A4B)",
     198'000, V | R, "private"},
    {"z-ai-glm-5v-turbo", "GLM 5V Turbo",
     "Reasoning-capable vision model — strong on diagrams and scanned docs",
     198'000, V | R, "private"},
    {"google-gemma-3-27b-it", "Google Gemma 3 27B",
     "Vision capable, multilingual support (legacy — prefer Gemma 4)",
     198'000, V, "private", "2026-04-01", "google-gemma-4-31b-it"},
    {"openai-gpt-oss-120b", "OpenAI GPT OSS 120B",
     "128k context, open-source OpenAI model",
     128'000, 0, "private"},
    {"claude-opus-4-6", "Claude Opus 4.6 (Anthropic)",
     "1M context, vision, reasoning, code — latest Claude",
     1'000'000, V | R | C, "anonymized"},
    {"claude-sonnet-4-6", "Claude Sonnet 4.6 (Anthropic)",
     "1M context, great price/performance ratio",
     1'000'000, V | R | C, "anonymized"},
    {"claude-opus-45", "Claude Opus 4.5 (Anthropic)",
     "Top-tier reasoning, vision, code optimization",
     198'000, V | R | C, "anonymized"},
    {"claude-sonnet-45", "Claude Sonnet 4.5 (Anthropic)",
     "198k context, balanced speed & capability",
     198'000, V | R | C, "anonymized"},
    {"gemini-3-1-pro-preview", "Gemini 3.1 Pro (Google)",
     "1M context, multimodal reasoning — largest context window",
     1'000'000, V | R, "anonymized"},
    {"gemini-3-pro-preview", "Gemini 3 Pro (Google)",
     "Multimodal reasoning, 198k context",
     198'000, V | R, "anonymized"},
    {"gemini-3-flash-preview", "Gemini 3 Flash (Google)",
     "Fast multimodal, great for quick analysis",
     256'000, V | R, "anonymized"},
    {"openai-gpt-53-codex", "GPT-5.3 Codex (OpenAI)",
     "400k context, vision, reasoning, code — newest GPT",
     400'000, V | R | C, "anonymized"},
    {"openai-gpt-52", "GPT-5.2 (OpenAI)",
     "Frontier reasoning model, 256k context",
     256'000, R, "anonymized"},
    {"openai-gpt-52-codex", "GPT-5.2 Codex (OpenAI)",
     "256k context, vision & code variant",
     256'000, V | R | C, "anonymized"},
    {"grok-41-fast", "Grok 4.1 Fast (xAI)",
     "Reasoning & vision, 256k context",
     256'000, V | R, "anonymized"},
    {"grok-code-fast-1", "Grok Code Fast 1 (xAI)",
     "256k context, reasoning & code optimized",
     256'000, R | C, "anonymized"},
    {"kimi-k2-5", "Kimi K2.5",
     "256k context, vision, reasoning & code",
     256'000, V | R | C, "anonymized"},
    {"kimi-k2-thinking", "Kimi K2 Thinking",
     "256k context, strong reasoning & code",
     256'000, R | C, "anonymized"},
};
}  // namespace

// The returned reference stays valid until static objects are destroyed at exit. The vector is
// const, so a caller that wants to merge or reorder models works on a copy.
const std::vector<ModelInfo>& builtin_models() {
    // The lambda runs once, on the first call, and C++ makes other threads wait while it does. It
    // lets the vector be filled in a loop and still be const afterwards.
    static const std::vector<ModelInfo> models = [] {
        std::vector<ModelInfo> out;
        for (const auto& r : kRows) out.push_back(model(r));
        return out;
    }();
    return models;
}

}  // namespace kelvra::ai
