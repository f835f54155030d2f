#pragma once
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

namespace kelvra::ai {

// What the AI service receives. Field names on the wire are the lower camel case ones noted.

// A piece of document text as sent (as extracted, or sanitised), with its 1-based page.
struct ContextChunk {
    std::string text;
    int page = 1;
};

// A rendered page or region: `base64` is a complete PNG data URL.
struct ImageInput {
    std::string base64;
    int page = 1;
};

// Region of a page: fractions 0..1 for figures, percent 0..100 for tables.
struct PageRect {
    double x = 0, y = 0, width = 0, height = 0;
};

struct AskDocumentRequest {
    std::string file_hash;
    std::string mode;      // "qa" or "summary"
    std::string question;  // for "qa"
    std::vector<ContextChunk> chunks;
    std::string model;
    std::optional<double> temperature;
    std::optional<int> max_output_tokens;
};

struct AskVisionRequest {
    std::string file_hash;
    std::string question;
    std::vector<ImageInput> images;
    std::string model;
    std::optional<double> temperature;
    std::optional<int> max_output_tokens;
};

struct ExtractFigureRequest {
    std::string file_hash;
    int page = 1;
    PageRect rect;  // fractions of the page
    int density = 2;  // 4, 2 or 1
    std::optional<std::string> extraction_density;  // the caller's setting, passed through
    std::string context_hint;
    std::string image_data_url;
    std::string model;
    std::optional<double> temperature;
    std::optional<int> max_output_tokens;
};

struct ExtractTableRequest {
    std::string file_hash;
    int page = 1;
    PageRect rect;  // percent of the page
    std::string region_text;
    std::string model;
    std::optional<double> temperature;
    std::optional<int> max_output_tokens;
};

struct DetectPiiRequest {
    std::string file_hash;
    std::vector<ContextChunk> chunks;
};

struct ChatTurn {
    std::string role;
    std::string content;
};

// `streamChat`: mode "qa" (document panel) sends chunks and knowledgeMode; mode "chat" (chat
// page) sends history, maxOutputTokens, webSearch, webCitations and reasoningEffort.
struct StreamChatRequest {
    std::string mode = "qa";
    std::string question;
    std::string model;
    std::optional<double> temperature;
    std::vector<ContextChunk> chunks;
    std::string knowledge_mode = "document";  // "document" or "document-plus"
    std::vector<ChatTurn> history;
    std::optional<int> max_output_tokens;
    std::string web_search = "auto";  // "auto" or "off"
    bool web_citations = false;
    std::optional<std::string> reasoning_effort;  // "high"
};

struct ImageToAnalyze {
    int page_number = 1;
    std::string base64;  // PNG data URL
};

struct AnalyzeImagesRequest {
    std::vector<ImageToAnalyze> images;
    std::string mode = "ocr";  // "ocr", "describe" or "both"
    std::optional<std::string> prompt;
    std::string model;
    int batch_size = 1;
};

void to_json(nlohmann::json& j, const ContextChunk& v);
void to_json(nlohmann::json& j, const ImageInput& v);
void to_json(nlohmann::json& j, const PageRect& v);
void to_json(nlohmann::json& j, const AskDocumentRequest& v);
void to_json(nlohmann::json& j, const AskVisionRequest& v);  // mode "vision" added
void to_json(nlohmann::json& j, const ExtractFigureRequest& v);
void to_json(nlohmann::json& j, const ExtractTableRequest& v);
void to_json(nlohmann::json& j, const DetectPiiRequest& v);
void to_json(nlohmann::json& j, const StreamChatRequest& v);
void to_json(nlohmann::json& j, const AnalyzeImagesRequest& v);

// The view sends a chat request as JSON in the same shape; unknown fields are ignored, wrong
// types are the caller's error (UserError).
StreamChatRequest stream_chat_request_from_json(const nlohmann::json& j);

}  // namespace kelvra::ai
