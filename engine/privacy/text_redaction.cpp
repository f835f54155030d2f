/*
 * Turns chosen text values into redaction boxes, applies them in one batch and searches the
 * finished bytes for the same values before anything is returned. The entry for literal values
 * only wraps them as entities, locates them on the pages and hands the matches to the entry for
 * found values, so both paths end in the same check. Values without a located match are gathered
 * on the way and given to that check as well.
 */
#include "privacy/text_redaction.h"

#include <algorithm>
#include <memory>

#include "core/user_error.h"
#include "pdf/pdf_document.h"
#include "privacy/leak_check.h"

namespace kelvra::privacy {

TextRedaction redact_matches(const core::Bytes& pdf, const std::vector<PiiMatch>& matches,
                             const std::vector<std::string>& selected, editing::RedactionStyle style,
                             editing::DocumentMetadata metadata) {
    auto is_selected = [&](const std::string& v) { return std::find(selected.begin(), selected.end(), v) != selected.end(); };
    std::vector<editing::PiiRedactionItem> items;
    std::vector<std::string> located;
    for (const PiiMatch& m : matches) {
        if (!m.located || !is_selected(m.entity.value)) continue;
        const std::string label = m.entity.redactedValue.empty() ? "[" + m.entity.type + "]" : m.entity.redactedValue;
        // Matches count pages from 1 and redaction items from 0, so a match on page 1 becomes an
        // item for page 0.
        items.push_back({m.page - 1, m.entity.type, label, m.rects});
        // Each value is kept once however many matches it has; what is selected but missing here
        // becomes notLocated.
        if (std::find(located.begin(), located.end(), m.entity.value) == located.end()) located.push_back(m.entity.value);
    }
    if (items.empty()) throw UserError("No located PII entities selected for redaction");
    TextRedaction out;
    for (const std::string& v : selected)
        if (std::find(located.begin(), located.end(), v) == located.end()) out.notLocated.push_back(v);
    for (const auto& item : items) out.boxes += static_cast<int>(item.rects.size());
    out.pdf = editing::batchPiiRedact(pdf, items, style, metadata);
    check_redacted(out.pdf, selected, out.notLocated);
    return out;
}

TextRedaction redact_values(const core::Bytes& pdf, const std::vector<std::string>& values,
                            editing::RedactionStyle style, editing::DocumentMetadata metadata) {
    const pdf::PdfDocument doc(std::make_shared<const core::Bytes>(pdf));
    std::vector<PiiEntity> entities;
    // The given label is not empty, so the boxes read "[REDACTED]" and not the "[OTHER]" that the
    // type would yield.
    for (const std::string& v : values) entities.push_back({"OTHER", v, "[REDACTED]", 1, 1.0});
    const std::vector<PiiMatch> matches = locateEntities(entities, extractTextPositions(doc));
    if (std::none_of(matches.begin(), matches.end(), [](const PiiMatch& m) { return m.located; })) {
        // Nothing to draw a box over; the values may still sit in metadata or annotations.
        throw UserError(leak_message(find_leaks(pdf, values), values));
    }
    return redact_matches(pdf, matches, values, style, metadata);
}

}  // namespace kelvra::privacy
