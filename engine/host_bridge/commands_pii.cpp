// pii.*: finding personal information in a document, adding values by hand, and redacting the
// selected values with the leak check. Documents travel as blobs (the edit hub's working copy),
// or the open document by its identity.
#include <algorithm>
#include <memory>
#include <nlohmann/json.hpp>

#include "ai/ai_client.h"
#include "ai/ai_services.h"
#include "core/log.h"
#include "core/user_error.h"
#include "host_bridge/command_args.h"
#include "host_bridge/command_sets.h"
#include "host_bridge/editor_results.h"
#include "host_bridge/engine.h"
#include "host_bridge/redaction_mark.h"
#include "pdf/pdf_document.h"
#include "privacy/pii_review.h"
#include "privacy/text_redaction.h"
#include "text/file_hash.h"
#include "viewing/document_session.h"

namespace kelvra::host_bridge {

using nlohmann::json;

namespace {

constexpr const char* kProgressEvent = "kelvra:pii-progress";

// The document named by `blob`, else the open document `fileHash`.
std::shared_ptr<const core::Bytes> pii_input(Engine& e, const json& a) {
    if (!text_arg(a, "blob", "").empty()) return editor_input(e, a);
    auto pool = e.session().pool(text_arg(a, "fileHash"));
    if (!pool) throw UserError("Please load a PDF file first");
    return pool->bytes();
}

std::vector<privacy::PositionedPageText> positions_of(const core::Bytes& bytes) {
    const pdf::PdfDocument doc(std::make_shared<const core::Bytes>(bytes));
    return privacy::extractTextPositions(doc);
}

// A match as review_json writes it.
privacy::PiiMatch match_of(const json& item) {
    const json& m = object_item(item, "matches");
    privacy::PiiMatch match;
    match.entity = {text_arg(m, "type", "OTHER"), text_arg(m, "value"), text_arg(m, "redactedValue", ""),
                    int_arg(m, "page", 1), number_arg(m, "confidence", 0)};
    match.page = match.entity.page;
    for (const json& r : optional_array_arg(m, "rects")) {
        const json& rect = object_item(r, "rects");
        match.rects.push_back({number_arg(rect, "x"), number_arg(rect, "y"), number_arg(rect, "width"), number_arg(rect, "height")});
    }
    match.located = !match.rects.empty();
    return match;
}

std::vector<privacy::PiiMatch> matches_arg(const json& a) {
    std::vector<privacy::PiiMatch> out;
    for (const json& item : optional_array_arg(a, "matches")) out.push_back(match_of(item));
    return out;
}

}  // namespace

void register_pii_commands(Engine& e) {
    auto& c = e.commands();

    c.add("pii.detect", [&e](const json& a) {
        auto bytes = pii_input(e, a);
        std::string hash = text_arg(a, "fileHash", "");
        if (hash.empty()) hash = text::computeFileHash(*bytes);
        auto say = [&e, hash](const std::string& message) {
            e.events().publish(kProgressEvent, {{"fileHash", hash}, {"message", message}});
        };
        try {
            say("Extracting text positions from PDF...");
            const auto pages = positions_of(*bytes);
            return privacy::review_json(privacy::scan_for_pii(e.ai().client(), hash, pages, say));
        } catch (const UserError&) {
            throw;
        } catch (const std::exception&) {
            throw UserError("Failed to scan for PII");
        }
    });

    // {matches: the value's new matches, groups and locatedCount of the whole list}.
    c.add("pii.addValue", [&e](const json& a) {
        auto bytes = pii_input(e, a);
        auto listed = matches_arg(a);
        json added = json::array();
        for (auto& m : privacy::locate_custom_value(text_arg(a, "value"), listed, positions_of(*bytes))) {
            added.push_back(privacy::match_json(m));
            listed.push_back(std::move(m));
        }
        return json{{"matches", std::move(added)},
                    {"groups", privacy::review_groups(listed)},
                    {"locatedCount", privacy::located_values(listed).size()}};
    });

    // The selected values redacted wherever they were located, then the leak check; the result
    // says what was covered where (`summary`) and which selected values were placed nowhere.
    c.add("pii.redact", [&e](const json& a) {
        auto bytes = editor_input(e, a);
        const auto style = text_arg(a, "style", "blackbox") == "placeholder" ? editing::RedactionStyle::Placeholder
                                                                            : editing::RedactionStyle::BlackBox;
        const auto metadata = flag_arg(a, "removeMetadata", true) ? editing::DocumentMetadata::Remove
                                                                  : editing::DocumentMetadata::Keep;
        const auto matches = matches_arg(a);
        const auto selected = text_list_arg(a, "selected");
        privacy::TextRedaction done = privacy::redact_matches(*bytes, matches, selected, style, metadata);
        json result = editor_document_result(e, std::move(done.pdf), editor_name(a));
        result["notLocated"] = done.notLocated;
        result["summary"] = privacy::redaction_summary(matches, selected);
        // The scanned document and the result are marked PII-redacted with all the scan found;
        // a failure to mark does not undo the redaction.
        if (auto scanned = optional_text_arg(a, "fileHash"); scanned && !scanned->empty()) {
            std::vector<privacy::PiiEntity> entities;
            for (const auto& m : matches) entities.push_back(m.entity);
            try {
                mark_pdf_redacted(e, {result["fileHash"].get<std::string>(), *scanned}, text_arg(a, "riskLevel", "none"),
                                  entities, *scanned);
            } catch (const std::exception& err) {
                core::log_line(std::string("Failed to flag document as PII-redacted: ") + err.what());
            }
        }
        return result;
    });
}

}  // namespace kelvra::host_bridge
