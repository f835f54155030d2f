#pragma once
// What the fake AI service answers when nothing is scripted: replies built from the request, so
// a manual trial or a browser test reads like a real exchange about the open document.
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace kelvra::test::fake_answers {

struct Answer {
    std::string text;
    std::vector<int> cited_pages;
};

// An answer quoting the passage of `chunks` (a list of {text, page}) that best matches the
// question, with "[n]" markers and a "References:" list of `[n] Page P: "quote"` lines. A question
// with earlier turns in front ("Current question: …") is matched on its current question only.
Answer answer_question(const std::string& question, const nlohmann::json& chunks);

// A short Markdown summary: the document's title and its first substantial sentences as bullets.
std::string summarize(const nlohmann::json& chunks);

// Whether an asked "question" is the prompt for suggested questions, and the model's reply to it
// (three questions for the document type the prompt names, after a reasoning block).
bool is_suggestion_prompt(const std::string& question);
std::string suggested_questions(const std::string& prompt);

// A description of rendered pages (`images`: a list of {base64, page}); cites the first page.
Answer describe_images(const std::string& question, const nlohmann::json& images);

// {type, confidence, reasoning} for a document sample.
nlohmann::json classify(const std::string& sample_text);

// The pieces a streamed answer arrives in: each word with the white space before it.
std::vector<std::string> tokens_of(const std::string& text);

// The service's rough token count for a text (characters / 4, rounded up).
int estimate_tokens(const std::string& text);

}  // namespace kelvra::test::fake_answers
