// A conversation written out in each format, word for word, and the names the files get. Times
// are local: the tests run five hours behind UTC, so a UTC date would show.
#include <gtest/gtest.h>

#include <ctime>
#include <memory>

#include "ai/conversation_export.h"
#include "support/scoped_env.h"

using namespace kelvra;
using namespace kelvra::ai;

namespace {

// The process's local time zone for the life of the object.
class LocalZone {
public:
    // tzset() has to follow the change of TZ, because the C library's local-time functions work
    // from the zone it last read. A POSIX zone string counts hours west of UTC as positive, so
    // "KLV+5" means UTC minus five hours, with no daylight saving rule.
    explicit LocalZone(const char* tz) : env_(std::make_unique<test::ScopedEnv>()) {
        env_->set("TZ", tz);
        tzset();
    }
    ~LocalZone() {
        // The ScopedEnv goes first, so that tzset() reads the environment it leaves behind. As a
        // plain member it would be destroyed after this body, too late for tzset(), hence the
        // pointer.
        env_.reset();
        tzset();
    }

private:
    std::unique_ptr<test::ScopedEnv> env_;
};

constexpr std::int64_t kNow = 1797303600000;  // 2026-12-15 03:00 UTC, Dec 14 at 10 PM local

// The page comes before the citations here but after them in the struct's initialiser, so keep the
// two orders apart when adding a field.
ConversationTurn turn(std::string id, std::int64_t ms, std::string q, std::string a, std::string scope,
                      std::optional<int> page, std::vector<int> citations, std::optional<std::string> model = {}) {
    return {std::move(id), ms, std::move(q), std::move(a), std::move(scope), std::move(citations), page, std::move(model)};
}

// The times probe the twelve-hour clock: 07:53:12 needs a leading zero, 12:05 PM is the noon hour,
// and 12:00:09 AM is nine seconds past midnight. The third turn is the earliest, so the expected
// texts also show that turns keep the order given and are not sorted by time.
std::vector<ConversationTurn> conversation() {
    return {turn("turn_1", 1797252792000, "What is the fee?", "40 EUR [1].", "document", {}, {3}),
            turn("turn_2", 1797267900000, "And on page 7?", "Notice is due.", "page", 7, {7, 9}, "google-gemma-4-26b-a4b-it"),
            turn("turn_3", 1797224409000, "Explain this", "It means it.", "selection", {}, {})};
}

// Compared byte for byte: the text starts right after the opening parenthesis and ends without a
// line feed. A turn without a model has no Model line, and one without citations has no Citations
// section, as turns 1 and 3 show.
const char* const kMarkdown = R"(# Conversation Export

**Document:** Ann's Report (final).PDF
**Exported:** 12/14/2026, 10:00:00 PM
**Total Turns:** 3

---

## Q1: What is the fee?

**Timestamp:** Dec 14, 2026, 07:53:12 AM
**Scope:** Entire Document

### Answer

40 EUR [1].

### Citations

> Page 3

---

## Q2: And on page 7?

**Timestamp:** Dec 14, 2026, 12:05:00 PM
**Scope:** Page 7
**Model:** google-gemma-4-26b-a4b-it

### Answer

Notice is due.

### Citations

> Pages 7, 9

---

## Q3: Explain this

**Timestamp:** Dec 14, 2026, 12:00:09 AM
**Scope:** Text Selection

### Answer

It means it.

---


*Exported from Kelvra - Private PDF AI Reader*)";

// The same turns and the same omissions as in the Markdown form. One cited page reads "Page 3",
// several read "Pages 7, 9".
const char* const kText = R"(============================================================
CONVERSATION EXPORT
============================================================

Document: Ann's Report (final).PDF
Exported: 12/14/2026, 10:00:00 PM
Total Questions: 3

============================================================

------------------------------------------------------------
QUESTION 1
------------------------------------------------------------

Time: Dec 14, 2026, 07:53:12 AM
Scope: Entire Document

Q: What is the fee?

A: 40 EUR [1].

Citations: Page 3

------------------------------------------------------------
QUESTION 2
------------------------------------------------------------

Time: Dec 14, 2026, 12:05:00 PM
Scope: Page 7
Model: google-gemma-4-26b-a4b-it

Q: And on page 7?

A: Notice is due.

Citations: Pages 7, 9

------------------------------------------------------------
QUESTION 3
------------------------------------------------------------

Time: Dec 14, 2026, 12:00:09 AM
Scope: Text Selection

Q: Explain this

A: It means it.

============================================================
Exported from Kelvra - Private PDF AI Reader
============================================================)";

// Unlike the two text forms, JSON keeps a missing value as null and missing citations as an empty
// array, so each turn has the same keys. Key order and the two-space indent are part of the
// comparison; an object type that sorts its keys would fail it.
const char* const kJson = R"({
  "metadata": {
    "documentName": "Ann's Report (final).PDF",
    "documentHash": "abc123",
    "exportDate": "12/14/2026, 10:00:00 PM",
    "exportTimestamp": 1797303600000,
    "totalTurns": 3,
    "version": "1.0"
  },
  "conversation": [
    {
      "index": 1,
      "id": "turn_1",
      "question": "What is the fee?",
      "answer": "40 EUR [1].",
      "scope": "document",
      "pageNumber": null,
      "citations": [
        3
      ],
      "model": null,
      "temperature": null,
      "timestamp": 1797252792000,
      "formattedTimestamp": "Dec 14, 2026, 07:53:12 AM"
    },
    {
      "index": 2,
      "id": "turn_2",
      "question": "And on page 7?",
      "answer": "Notice is due.",
      "scope": "page",
      "pageNumber": 7,
      "citations": [
        7,
        9
      ],
      "model": "google-gemma-4-26b-a4b-it",
      "temperature": null,
      "timestamp": 1797267900000,
      "formattedTimestamp": "Dec 14, 2026, 12:05:00 PM"
    },
    {
      "index": 3,
      "id": "turn_3",
      "question": "Explain this",
      "answer": "It means it.",
      "scope": "selection",
      "pageNumber": null,
      "citations": [],
      "model": null,
      "temperature": null,
      "timestamp": 1797224409000,
      "formattedTimestamp": "Dec 14, 2026, 12:00:09 AM"
    }
  ]
})";

}  // namespace

TEST(ConversationExport, EachFormatWordForWord) {
    LocalZone zone("KLV+5");
    struct Case {
        const char* format;
        const char* name;
        const char* mediaType;
        const char* text;
    } cases[] = {
        {"markdown", "Ann-s-Report-final-conversation-2026-12-14.md", "text/markdown", kMarkdown},
        {"txt", "Ann-s-Report-final-conversation-2026-12-14.txt", "text/plain", kText},
        {"json", "Ann-s-Report-final-conversation-2026-12-14.json", "application/json", kJson},
        {"html", "Ann-s-Report-final-conversation-2026-12-14.txt", "text/plain", kText},  // unknown: text
    };
    for (const auto& c : cases) {
        // The export date is a ready-made string that goes into the file as it is, while kNow
        // supplies the date in the file name and the JSON exportTimestamp.
        ConversationExportRequest request{"Ann's Report (final).PDF", "abc123", c.format, "12/14/2026, 10:00:00 PM", kNow};
        auto file = export_conversation(conversation(), request);
        EXPECT_EQ(file.name, c.name) << c.format;
        EXPECT_EQ(file.mediaType, c.mediaType) << c.format;
        EXPECT_EQ(file.text, c.text) << c.format;
    }
}

// The extension goes in either case, each run of other characters becomes one dash, and dashes at
// the ends are trimmed. "Q3 Report (final).PDF" thus becomes "Q3-Report-final-" and then
// "Q3-Report-final". The long name is cut at 50 characters, just after a dash, which gives the
// double dash before "conversation". A name with nothing left keeps just the suffix.
TEST(ConversationExport, FileNamesKeepLettersDigitsDashesAndUnderscores) {
    LocalZone zone("KLV+5");
    struct Case {
        const char* document;
        const char* name;
    } cases[] = {
        {"Q3 Report (final).PDF", "Q3-Report-final-conversation-2026-12-14.md"},
        {"--draft_v2.pdf.pdf", "draft_v2-pdf-conversation-2026-12-14.md"},  // one ".pdf" goes
        {"Überblick – Mai.pdf", "berblick-Mai-conversation-2026-12-14.md"},
        {"notes.txt", "notes-txt-conversation-2026-12-14.md"},
        {"a-very-long-document-name-that-goes-on-and-on-and-on-forever.pdf",  // cut after trimming
         "a-very-long-document-name-that-goes-on-and-on-and--conversation-2026-12-14.md"},
        {"(((.pdf", "-conversation-2026-12-14.md"},
    };
    for (const auto& c : cases) EXPECT_EQ(conversation_export_name(c.document, "markdown", kNow), c.name) << c.document;
}

TEST(ConversationExport, ScopeLabelsAndTwelveHourTimes) {
    LocalZone zone("KLV+5");
    auto label = [](std::string scope, std::optional<int> page) {
        // Only the scope and the page vary; the other values are fillers.
        return scope_label(turn("t", 0, "q", "a", std::move(scope), page, {}));
    };
    // A page number is ignored for the whole document, and a scope the code doesn't know comes
    // back unchanged.
    EXPECT_EQ(label("document", 4), "Entire Document");
    EXPECT_EQ(label("page", 4), "Page 4");
    EXPECT_EQ(label("page", {}), "Page Scope");
    EXPECT_EQ(label("selection", 2), "Selection (Page 2)");
    EXPECT_EQ(label("chapter", {}), "chapter");
    EXPECT_EQ(citation_text({}), "");
    // One hour after turn 2 is 13:05 local, which must wrap to 01:05 PM.
    EXPECT_EQ(format_turn_time(1797267900000 + 3600000), "Dec 14, 2026, 01:05:00 PM");
    EXPECT_EQ(format_turn_time(kNow), "Dec 14, 2026, 10:00:00 PM");
}
