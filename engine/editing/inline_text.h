#pragma once
#include <optional>
#include <string>
#include <vector>

#include "core/bytes.h"

namespace kelvra::editing {

using core::Bytes;

// Inline text editing: a run's string replaced inside the page's content stream, so the new text
// is real text in the page's own font. Only strings shown whole by one Tj or ' operator are
// found; TJ arrays (kerned text) and runs split over several operators are not.

// What the user typed, made fit for a simple font: typographic quotes, dashes, ellipsis, special
// spaces and bullets become their ASCII look-alikes; soft hyphens and zero-width characters go.
std::string normalize_typed_text(const std::string& utf8);

// The distinct characters of `utf8` outside 32..126, in order of first appearance.
std::vector<std::string> untranslatable_chars(const std::string& utf8);

// Occurrences of `text` among the string operands of Tj and ' in one decoded content stream,
// and the stream with the only one replaced. A literal operand matches when its unescaped bytes,
// read as characters 0..255 or as WinAnsi, are `text`; a hex operand when its bytes are (an odd
// digit count is padded with 0). The replacement is written in the operand's own form, one byte per character
// (its low byte).
struct StreamMatch {
    int count = 0;
    std::string replaced;  // set when count == 1
};
StreamMatch replace_shown_string(const std::string& stream, const std::u32string& text, const std::u32string& replacement);

struct InlineTextEdit {
    int page = 1;  // 1-based
    std::string originalText;
    std::string newText;
};

enum class InlineEditStatus { Applied, Ambiguous, NotFound, Unsupported };
const char* status_name(InlineEditStatus status);  // "applied", "ambiguous", "not-found", "unsupported"

struct InlineEditResult {
    InlineTextEdit edit;
    InlineEditStatus status = InlineEditStatus::NotFound;
    std::string message;                          // empty for applied edits
    std::string appliedText;                      // applied edits: the normalised text
    std::vector<std::string> untranslatableChars;  // applied edits
};

struct InlineEditOutcome {
    std::vector<InlineEditResult> results;  // in the order of the edits
    std::optional<Bytes> pdf;               // the saved document when at least one edit applied
};

// Applies the edits page by page; every content stream an edit changed is stored uncompressed.
// Edits of a page outside the document are "unsupported" like those of a page without content.
InlineEditOutcome applyInlineTextEdits(const Bytes& pdf, const std::vector<InlineTextEdit>& edits);

}  // namespace kelvra::editing
