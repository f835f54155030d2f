#include "ai/conversation_export.h"

#include <cctype>
#include <ctime>
#include <nlohmann/json.hpp>


namespace kelvra::ai {

namespace {

constexpr const char* kFooter = "Exported from Kelvra - Private PDF AI Reader";
constexpr std::size_t kMaxNameLength = 50;

std::tm local_time(std::int64_t ms) {
    std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm tm{};
    localtime_r(&seconds, &tm);
    return tm;
}

std::string two_digits(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

std::string safe_document_name(std::string name) {
    if (name.size() >= 4) {
        std::string tail = name.substr(name.size() - 4);
        for (auto& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (tail == ".pdf") name.resize(name.size() - 4);
    }
    std::string out;
    for (char c : name) {
        char kept = is_name_char(c) ? c : '-';
        if (kept == '-' && !out.empty() && out.back() == '-') continue;
        out += kept;
    }
    auto first = out.find_first_not_of('-');
    if (first == std::string::npos) return "";
    out = out.substr(first, out.find_last_not_of('-') - first + 1);
    return out.substr(0, kMaxNameLength);
}

bool has_model(const ConversationTurn& t) { return t.model && !t.model->empty(); }

std::string join_lines(const std::vector<std::string>& lines) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) out += '\n';
        out += lines[i];
    }
    return out;
}

std::string markdown(const std::vector<ConversationTurn>& turns, const ConversationExportRequest& r) {
    std::vector<std::string> l = {"# Conversation Export", "", "**Document:** " + r.documentName,
                                  "**Exported:** " + r.exportDate, "**Total Turns:** " + std::to_string(turns.size()),
                                  "", "---", ""};
    for (std::size_t i = 0; i < turns.size(); ++i) {
        const auto& t = turns[i];
        l.insert(l.end(), {"## Q" + std::to_string(i + 1) + ": " + t.question, "",
                           "**Timestamp:** " + format_turn_time(t.timestamp), "**Scope:** " + scope_label(t)});
        if (has_model(t)) l.push_back("**Model:** " + *t.model);
        l.insert(l.end(), {"", "### Answer", "", t.answer, ""});
        if (!t.citations.empty()) l.insert(l.end(), {"### Citations", "", "> " + citation_text(t.citations), ""});
        l.insert(l.end(), {"---", ""});
    }
    l.insert(l.end(), {"", std::string("*") + kFooter + "*"});
    return join_lines(l);
}

std::string plain_text(const std::vector<ConversationTurn>& turns, const ConversationExportRequest& r) {
    const std::string rule(60, '='), thin(60, '-');
    std::vector<std::string> l = {rule, "CONVERSATION EXPORT", rule, "", "Document: " + r.documentName,
                                  "Exported: " + r.exportDate, "Total Questions: " + std::to_string(turns.size()),
                                  "", rule, ""};
    for (std::size_t i = 0; i < turns.size(); ++i) {
        const auto& t = turns[i];
        l.insert(l.end(), {thin, "QUESTION " + std::to_string(i + 1), thin, "", "Time: " + format_turn_time(t.timestamp),
                           "Scope: " + scope_label(t)});
        if (has_model(t)) l.push_back("Model: " + *t.model);
        l.insert(l.end(), {"", "Q: " + t.question, "", "A: " + t.answer, ""});
        if (!t.citations.empty()) l.insert(l.end(), {"Citations: " + citation_text(t.citations), ""});
    }
    l.insert(l.end(), {rule, kFooter, rule});
    return join_lines(l);
}

std::string json_text(const std::vector<ConversationTurn>& turns, const ConversationExportRequest& r) {
    using ojson = nlohmann::ordered_json;
    ojson conversation = ojson::array();
    for (std::size_t i = 0; i < turns.size(); ++i) {
        const auto& t = turns[i];
        conversation.push_back({{"index", i + 1},
                                {"id", t.id},
                                {"question", t.question},
                                {"answer", t.answer},
                                {"scope", t.scope},
                                {"pageNumber", t.pageNumber ? ojson(*t.pageNumber) : ojson(nullptr)},
                                {"citations", t.citations},
                                {"model", has_model(t) ? ojson(*t.model) : ojson(nullptr)},
                                {"temperature", nullptr},  // turns do not keep it
                                {"timestamp", t.timestamp},
                                {"formattedTimestamp", format_turn_time(t.timestamp)}});
    }
    ojson out = {{"metadata",
                  {{"documentName", r.documentName},
                   {"documentHash", r.fileHash},
                   {"exportDate", r.exportDate},
                   {"exportTimestamp", r.nowMs},
                   {"totalTurns", turns.size()},
                   {"version", "1.0"}}},
                 {"conversation", std::move(conversation)}};
    return out.dump(2, ' ', false, ojson::error_handler_t::replace);
}

}  // namespace

std::string format_turn_time(std::int64_t ms) {
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::tm tm = local_time(ms);
    const int hour = tm.tm_hour % 12 == 0 ? 12 : tm.tm_hour % 12;
    return std::string(kMonths[tm.tm_mon]) + " " + std::to_string(tm.tm_mday) + ", " + std::to_string(tm.tm_year + 1900) +
           ", " + two_digits(hour) + ":" + two_digits(tm.tm_min) + ":" + two_digits(tm.tm_sec) +
           (tm.tm_hour < 12 ? " AM" : " PM");
}

std::string conversation_export_name(const std::string& documentName, const std::string& format, std::int64_t nowMs) {
    const std::tm tm = local_time(nowMs);
    const std::string date =
        std::to_string(tm.tm_year + 1900) + "-" + two_digits(tm.tm_mon + 1) + "-" + two_digits(tm.tm_mday);
    const char* extension = format == "markdown" ? "md" : format == "json" ? "json" : "txt";
    return safe_document_name(documentName) + "-conversation-" + date + "." + extension;
}

std::string scope_label(const ConversationTurn& t) {
    const bool page = t.pageNumber && *t.pageNumber != 0;
    if (t.scope == "document") return "Entire Document";
    if (t.scope == "page") return page ? "Page " + std::to_string(*t.pageNumber) : "Page Scope";
    if (t.scope == "selection") return page ? "Selection (Page " + std::to_string(*t.pageNumber) + ")" : "Text Selection";
    return t.scope;
}

std::string citation_text(const std::vector<int>& pages) {
    if (pages.empty()) return "";
    if (pages.size() == 1) return "Page " + std::to_string(pages[0]);
    std::string out = "Pages ";
    for (std::size_t i = 0; i < pages.size(); ++i) out += (i ? ", " : "") + std::to_string(pages[i]);
    return out;
}

ConversationExport export_conversation(const std::vector<ConversationTurn>& turns,
                                       const ConversationExportRequest& request) {
    ConversationExport out;
    out.name = conversation_export_name(request.documentName, request.format, request.nowMs);
    if (request.format == "markdown") {
        out.mediaType = "text/markdown";
        out.text = markdown(turns, request);
    } else if (request.format == "json") {
        out.mediaType = "application/json";
        out.text = json_text(turns, request);
    } else {
        out.mediaType = "text/plain";
        out.text = plain_text(turns, request);
    }
    return out;
}

}  // namespace kelvra::ai
