#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "ai/conversation_history.h"

// A document's panel conversation written out for the user to keep: Markdown, JSON or plain text,
// named after the document and the local date. Times are the machine's local time.
namespace kelvra::ai {

struct ConversationExport {
    std::string name;       // "<document>-conversation-YYYY-MM-DD.md"
    std::string mediaType;  // "text/markdown", "application/json" or "text/plain"
    std::string text;
};

struct ConversationExportRequest {
    std::string documentName;  // as opened, extension included
    std::string fileHash;
    std::string format;        // "markdown", "json" or "txt"; anything else is written as text
    std::string exportDate;    // the user's local date and time, as the view writes it
    std::int64_t nowMs = 0;    // the export time, ms since the epoch
};

// "Dec 14, 2026, 07:53:12 AM" in local time.
std::string format_turn_time(std::int64_t ms);

// The document name without a final ".pdf" (any case), each run of characters other than ASCII
// letters, digits, "-" and "_" turned into one "-", no "-" at either end, at most 50
// characters; then "-conversation-", the local date and the format's extension.
std::string conversation_export_name(const std::string& documentName, const std::string& format, std::int64_t nowMs);

// "Entire Document", "Page N", "Selection (Page N)", … as the exports name a turn's scope.
std::string scope_label(const ConversationTurn& turn);
// "Page 3", "Pages 3, 5", or empty without citations.
std::string citation_text(const std::vector<int>& pages);

ConversationExport export_conversation(const std::vector<ConversationTurn>& turns,
                                       const ConversationExportRequest& request);

}  // namespace kelvra::ai
