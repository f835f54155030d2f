/*
 * Turns request data into reply text by plain string matching, with no model and no changing
 * state, so the same input gives the same reply. Answers and summaries start from sentences_of,
 * which cleans page chunks into sentences that keep their page number. answer_question then ranks
 * these by the words they share with the question and quotes the best one or two, while summarize
 * takes the first longer ones. Image descriptions, suggested questions and classification pick
 * from fixed wording by looking for phrases in the request.
 */
#include "support/fake_ai_answers.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <sstream>

namespace kelvra::test::fake_answers {

using nlohmann::json;

namespace {

// The longest quote a reference carries.
constexpr std::size_t kMaxQuote = 200;

std::string lower(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool is_upper(char c) { return std::isupper(static_cast<unsigned char>(c)) != 0; }
bool is_digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }
bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

std::vector<std::string> words_of(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

std::string join(const std::vector<std::string>& words, std::size_t from = 0) {
    std::string out;
    for (std::size_t i = from; i < words.size(); ++i) out += (out.empty() ? "" : " ") + words[i];
    return out;
}

// limit counts the text before the "...". With limit 200, a last space at 195 cuts there; a last
// space at 40 lies below 100, so the text is cut hard at 200 rather than losing most of the quote.
std::string cut(const std::string& text, std::size_t limit) {
    if (text.size() <= limit) return text;
    auto at = text.rfind(' ', limit);
    return text.substr(0, at == std::string::npos || at < limit / 2 ? limit : at) + "...";
}

// Extracted page text runs headings into the sentence after them ("2. Fees and Payment The Client
// will pay …"): drop a leading run of capitalised words up to the word that starts the sentence.
std::string without_heading(const std::string& sentence) {
    static const std::set<std::string> starters{"The", "This", "These", "Each", "Either", "A",   "An",
                                                "Any", "All",  "We",    "Our",  "In",     "It", "Its"};
    static const std::set<std::string> connectors{"and", "of", "&", "for", "the", "to"};
    auto words = words_of(sentence);
    // Starts at the second word, so an opening "The" is not taken for the end of a heading. In
    // "Fees and Payment The Client will pay" the words up to "Payment" pass as heading and "The"
    // at index 3 starts the result; in "Payment is due" the word "is" stops the search and the
    // sentence stays whole.
    for (std::size_t i = 1; i < words.size(); ++i) {
        const auto& w = words[i];
        if (starters.contains(w)) return join(words, i);
        bool heading_word = is_upper(w[0]) || is_digit(w[0]) || connectors.contains(w);
        if (!heading_word) break;
    }
    return sentence;
}

struct Sentence {
    std::string text;
    int page = 1;
};

// Sentences end at ".", "!" or "?" before white space and a capital letter or a section number.
std::vector<Sentence> sentences_of(const json& chunks) {
    std::vector<Sentence> out;
    if (!chunks.is_array()) return out;
    for (const auto& c : chunks) {
        if (!c.is_object()) continue;
        // Collapses line breaks and runs of spaces to single spaces, which the boundary test below
        // relies on when it looks for exactly one space after the punctuation.
        std::string text = join(words_of(c.value("text", std::string())));
        int page = c.value("page", 1);
        std::size_t from = 0;
        auto flush = [&](std::size_t to) {
            std::string s = text.substr(from, to - from);
            from = to;
            while (!s.empty() && is_space(s.front())) s.erase(s.begin());
            // A section number run onto the end ("… 555-0147 1.") belongs to the next heading.
            if (auto sp = s.rfind(' '); sp != std::string::npos && s.back() == '.' && sp + 2 < s.size() &&
                                        std::all_of(s.begin() + sp + 1, s.end() - 1, is_digit))
                s.erase(sp);
            // A bare section number ("2.") is not a sentence.
            bool number_only = !s.empty() && std::all_of(s.begin(), s.end(), [](char ch) { return is_digit(ch) || ch == '.'; });
            if (!s.empty() && !number_only) out.push_back({without_heading(s), page});
        };
        // "Pay in 30 days. 2. Fees and Payment The Client will pay." is flushed after "days.",
        // after "2." (dropped as a bare number) and at the end, which gives "Pay in 30 days." and
        // "The Client will pay." Stopping two characters early keeps text[i + 2] in range.
        for (std::size_t i = 0; i + 2 < text.size(); ++i) {
            if ((text[i] == '.' || text[i] == '!' || text[i] == '?') && text[i + 1] == ' ' &&
                (is_upper(text[i + 2]) || is_digit(text[i + 2])))
                flush(i + 1);
        }
        // The rest of the chunk counts as a sentence even without closing punctuation; sentences
        // do not run on into the next chunk.
        flush(text.size());
    }
    return out;
}

// The words a question is matched on, with a few everyday synonyms.
std::vector<std::vector<std::string>> keywords_of(const std::string& question) {
    static const std::set<std::string> stop{"what", "the", "about", "how",   "who",   "when",  "where", "why",
                                            "which", "does", "this", "that", "document", "there", "was", "were",
                                            "with", "for",  "and",  "can",   "you",   "tell",  "more",  "please",
                                            "are",  "is",   "its",  "into",  "from",  "any",   "have",  "has"};
    // The values are stems found anywhere in the text: "terminat" matches both "terminates" and
    // "termination".
    static const std::map<std::string, std::vector<std::string>> synonyms{
        {"deadline", {"due", "within", "deadline"}},
        {"deadlines", {"due", "within", "deadline"}},
        {"cost", {"fee", "pay"}},
        {"price", {"fee", "pay"}},
        {"paid", {"pay", "fee"}},
        {"payment", {"pay", "fee"}},
        {"end", {"end", "terminat"}},
        {"terminate", {"terminat", "notice"}},
        {"law", {"law", "governed"}},
    };
    std::vector<std::vector<std::string>> out;
    for (auto w : words_of(lower(question))) {
        // Punctuation is removed first, otherwise "payment?" would miss its synonym entry.
        std::erase_if(w, [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); });
        if (w.size() <= 2 || stop.contains(w)) continue;
        if (auto it = synonyms.find(w); it != synonyms.end()) {
            out.push_back(it->second);
            continue;
        }
        // "terms" becomes "term", which also matches the plural; "fees" has only four letters and
        // stays as it is.
        if (w.size() > 4 && w.back() == 's') w.pop_back();
        out.push_back({w});
    }
    return out;
}

// Counts how many question words occur in the sentence, not how often: a hit on one alternative
// ends its group. For "payment terms", "The Client will pay the fee" scores 1, as "pay" and "fee"
// belong to the same group and "term" is missing.
int score(const std::string& sentence, const std::vector<std::vector<std::string>>& keywords) {
    std::string text = lower(sentence);
    int n = 0;
    for (const auto& alternatives : keywords)
        for (const auto& w : alternatives)
            if (text.find(w) != std::string::npos) {
                ++n;
                break;
            }
    return n;
}

std::string current_question(const std::string& question) {
    static const std::string kMarker = "Current question: ";
    // Searching from the end skips a marker repeated in an earlier turn; a question without one is
    // used whole.
    auto at = question.rfind(kMarker);
    return at == std::string::npos ? question : question.substr(at + kMarker.size());
}

std::string title_of(const json& chunks) {
    auto sentences = sentences_of(chunks);
    if (sentences.empty()) return "";
    // A title set in capitals leads the first page's text.
    std::vector<std::string> title;
    for (const auto& w : words_of(chunks.at(0).value("text", std::string()))) {
        // The first word with a lower-case letter ends the title: "SERVICE AGREEMENT This ..."
        // gives "Service Agreement". Numbers and punctuation have no lower case and stay in.
        if (std::any_of(w.begin(), w.end(), [](char c) { return std::islower(static_cast<unsigned char>(c)); })) break;
        std::string word = lower(w);
        if (!word.empty()) word[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(word[0])));
        title.push_back(word);
    }
    return title.size() >= 2 && title.size() <= 8 ? join(title) : "";
}

}  // namespace

Answer answer_question(const std::string& question, const json& chunks) {
    auto sentences = sentences_of(chunks);
    if (sentences.empty())
        return {"I could not find any text in the document to answer from. Please make sure the document's text has been extracted.", {}};
    auto keywords = keywords_of(current_question(question));
    std::vector<std::pair<int, std::size_t>> ranked;  // (score, index)
    // Scores are stored negated so the ascending sort puts the best first, and the index breaks
    // ties in document order: scores 1, 3, 3 sort to (-3, 1), (-3, 2), (-1, 0). Sentences with no
    // match stay out, so ranked can be empty.
    for (std::size_t i = 0; i < sentences.size(); ++i)
        if (int s = score(sentences[i].text, keywords); s > 0) ranked.push_back({-s, i});
    std::stable_sort(ranked.begin(), ranked.end());

    Answer a;
    std::string main;
    std::string references = "References:";
    // Adds one reference line and lists the page once, even if two quotes share it. n must equal
    // the "[n]" written into main beside the quote.
    auto cite = [&](const Sentence& s, int n) {
        references += "\n[" + std::to_string(n) + "] Page " + std::to_string(s.page) + ": \"" + cut(s.text, kMaxQuote) + "\"";
        if (std::find(a.cited_pages.begin(), a.cited_pages.end(), s.page) == a.cited_pages.end())
            a.cited_pages.push_back(s.page);
    };
    if (ranked.empty()) {
        const auto& first = sentences.front();
        main = "The document does not answer this directly. It opens on page " + std::to_string(first.page) +
               " with: " + cut(first.text, kMaxQuote) + " [1]";
        cite(first, 1);
    } else {
        const auto& best = sentences[ranked[0].second];
        main = "According to page " + std::to_string(best.page) + " of the document: " + best.text + " [1]";
        cite(best, 1);
        if (ranked.size() > 1) {
            const auto& next = sentences[ranked[1].second];
            main += "\n\nIt also states: " + next.text + " [2]";
            cite(next, 2);
        }
    }
    // Reference order follows rank but pages are reported ascending: quotes from page 3 and then 1
    // give {1, 3}.
    std::sort(a.cited_pages.begin(), a.cited_pages.end());
    a.text = main + "\n\n" + references;
    return a;
}

std::string summarize(const json& chunks) {
    auto sentences = sentences_of(chunks);
    if (sentences.empty()) return "The document has no readable text to summarise.";
    std::vector<std::string> points;
    for (const auto& s : sentences) {
        // Fewer than six words is taken as a heading or fragment; if nothing is longer, the reply
        // ends after its introduction with no bullets.
        if (words_of(s.text).size() < 6) continue;
        points.push_back(cut(s.text, 160));
        if (points.size() == 4) break;
    }
    std::string title = title_of(chunks);
    std::string out = title.empty() ? "**Summary**\n\nThe document covers these main points:\n"
                                    : "**Summary: " + title + "**\n\nThe document covers these main points:\n";
    for (const auto& p : points) out += "\n- " + p;
    return out;
}

bool is_suggestion_prompt(const std::string& question) {
    // The prompt arrives as an ordinary question, so this exact phrase is the one sign of it; a
    // change in the prompt's wording must be repeated here.
    return question.find("Generate exactly 3 questions") != std::string::npos;
}

std::string suggested_questions(const std::string& prompt) {
    std::string questions;
    if (prompt.find("legal document") != std::string::npos)
        questions = "What are the payment terms of this agreement?\n"
                    "How can either party end the agreement?\n"
                    "Which obligations does each party take on?";
    else if (prompt.find("academic paper") != std::string::npos)
        questions = "What research question does this paper address?\n"
                    "Which methodology do the authors use?\n"
                    "What are the key findings and their implications?";
    else if (prompt.find("technical document") != std::string::npos)
        questions = "How do I set this up for the first time?\n"
                    "What are the requirements before installing?\n"
                    "How do I solve the most common problems?";
    else
        questions = "What is the main purpose of this document?\n"
                    "What are the key points it presents?\n"
                    "How can this information be applied in practice?";
    // Small reasoning models think aloud first.
    return "<think>\nThe user wants three questions about the excerpt.\n</think>\n" + questions;
}

Answer describe_images(const std::string& question, const json& images) {
    // Without any images the description falls back to page 1, and that page is still cited.
    int page = 1;
    std::size_t count = 0;
    if (images.is_array() && !images.empty()) {
        count = images.size();
        page = images.front().value("page", 1);
    }
    std::string subject = lower(question).find("text") != std::string::npos
                              ? "The text visible on page " + std::to_string(page) +
                                    " is set in a single column: a title at the top, numbered sections of body "
                                    "text and signature lines at the bottom."
                              : "Page " + std::to_string(page) +
                                    " shows a text document: a bold title at the top, numbered sections of body "
                                    "text below it and signature lines at the bottom. There are no charts or photos.";
    if (count > 1) subject += " The other " + std::to_string(count - 1) + " page images continue in the same layout.";
    return {subject + " (Page " + std::to_string(page) + ")", {page}};
}

json classify(const std::string& sample_text) {
    std::string t = lower(sample_text);
    auto has = [&](std::initializer_list<const char*> words) {
        return std::any_of(words.begin(), words.end(), [&](const char* w) { return t.find(w) != std::string::npos; });
    };
    // The checks run from top to bottom and the first hit wins, by substring: a text with both
    // "agreement" and "manual" is legal, as that test comes before the technical one.
    if (has({"abstract", "methodology", "et al."}))
        return {{"type", "research"}, {"confidence", 0.9}, {"reasoning", "Sections and citations like a paper."}};
    if (has({"agreement", "contract", "hereby", "governing law", "party"}))
        return {{"type", "legal"},
                {"confidence", 0.92},
                {"reasoning", "Parties, obligations, payment terms and a governing-law clause, like a contract."}};
    if (has({"install", "configuration", "troubleshoot", "manual"}))
        return {{"type", "technical"}, {"confidence", 0.85}, {"reasoning", "Setup steps and reference material."}};
    if (has({"chapter", "exercise", "learning objectives"}))
        return {{"type", "textbook"}, {"confidence", 0.8}, {"reasoning", "Chapters with exercises."}};
    return {{"type", "mixed"}, {"confidence", 0.6}, {"reasoning", "No single kind of document stands out."}};
}

std::vector<std::string> tokens_of(const std::string& text) {
    std::vector<std::string> tokens;
    std::size_t i = 0;
    // Each round consumes at least one character, and the pieces joined give the text back
    // exactly: "Hi there\n" becomes "Hi", " there" and "\n".
    while (i < text.size()) {
        std::size_t start = i;
        while (i < text.size() && is_space(text[i])) ++i;
        while (i < text.size() && !is_space(text[i])) ++i;
        tokens.push_back(text.substr(start, i - start));
    }
    return tokens;
}

// Adding 3 before dividing rounds up: 5 bytes give 2, 4 give 1 and an empty text 0.
int estimate_tokens(const std::string& text) { return static_cast<int>((text.size() + 3) / 4); }

}  // namespace kelvra::test::fake_answers
