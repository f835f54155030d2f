// sanitized.*: the sanitised copy of a document's text that anonymised models are sent instead
// of the text itself. The view scans, lets the user review and confirm; the engine asks the
// detector, replaces the confirmed values in the open document's chunks and keeps the copy,
// sealed. A PII redaction of the PDF leaves its mark here too (sanitized.markPdfRedacted).
#include <nlohmann/json.hpp>

#include "ai/ai_services.h"
#include "ai/model_registry.h"
#include "core/user_error.h"
#include "host_bridge/command_args.h"
#include "host_bridge/command_sets.h"
#include "host_bridge/engine.h"
#include "host_bridge/panel_document.h"
#include "host_bridge/redaction_mark.h"
#include "privacy/sanitized_store.h"
#include "storage/storage.h"

namespace kelvra::host_bridge {

using nlohmann::json;

namespace {

// The window's notice that a document's redaction mark changed; the panel reads its copy again.
constexpr const char* kRedactionCompleteEvent = "pii-redaction-complete";

// [{type, value, redactedValue?, page?, confidence?}] as the scan gave them.
std::vector<privacy::PiiEntity> entities_arg(const json& a) {
    std::vector<privacy::PiiEntity> out;
    for (const json& item : optional_array_arg(a, "entities")) {
        const json& e = object_item(item, "entities");
        out.push_back({text_arg(e, "type", "OTHER"), text_arg(e, "value"), text_arg(e, "redactedValue", ""),
                       int_arg(e, "page", 1), number_arg(e, "confidence", 0)});
    }
    return out;
}

std::string risk_arg(const json& a) {
    auto risk = text_arg(a, "riskLevel", "none");
    if (risk != "none" && risk != "low" && risk != "medium" && risk != "high") invalid_argument("riskLevel");
    return risk;
}

json document_json(const std::optional<privacy::SanitizedDocument>& doc) { return doc ? privacy::to_json(*doc) : json(nullptr); }

}  // namespace

void mark_pdf_redacted(Engine& e, const std::vector<std::string>& fileHashes, const std::string& riskLevel,
                       const std::vector<privacy::PiiEntity>& entities, const std::string& event_hash) {
    privacy::SanitizedTextCache cache(e.storage().databases(), e.storage().passphrases());
    for (const auto& hash : fileHashes) cache.markPdfRedacted(hash, riskLevel, entities);
    e.events().publish(kRedactionCompleteEvent, {{"fileHash", event_hash}});
}

void register_sanitized_commands(Engine& e) {
    auto& c = e.commands();
    auto cache = [&e] { return privacy::SanitizedTextCache(e.storage().databases(), e.storage().passphrases()); };

    // {fileHash} → {document: the record | null, summary: {hasPii, riskLevel, entityCounts,
    // totalEntities} | null}. A record that does not open is null.
    c.add("sanitized.get", [cache](const json& a) {
        auto doc = cache().getSanitizedDocument(text_arg(a, "fileHash"));
        return json{{"document", document_json(doc)}, {"summary", privacy::pii_summary_json(doc ? &*doc : nullptr)}};
    });

    // {fileHash} → the review of the open document's text chunks (sanitization_review_json).
    // Nothing is stored. Failures: the detector's message, else "Failed to scan for PII".
    c.add("sanitized.scan", [&e](const json& a) {
        const auto hash = text_arg(a, "fileHash");
        const auto text = document_text(e, hash);
        if (text.chunks.empty()) throw UserError("No text extracted from PDF yet");
        try {
            return privacy::sanitization_review_json(
                privacy::detect_pii(e.ai().client(), hash, privacy::sanitization_scan_chunks(text.chunks)));
        } catch (const UserError&) {
            throw;
        } catch (const std::exception&) {
            throw UserError("Failed to scan for PII");
        }
    });

    // {fileHash, riskLevel, entities (the scan's, in its order), selected (values)} → the record
    // kept: the open document's chunks with the selected values replaced.
    c.add("sanitized.apply", [&e, cache](const json& a) {
        const auto hash = text_arg(a, "fileHash");
        const auto text = document_text(e, hash);
        if (text.chunks.empty()) throw UserError("No text extracted from PDF yet");
        auto done = privacy::sanitize_chunks(text.chunks, entities_arg(a), text_list_arg(a, "selected"));
        return privacy::to_json(cache().cacheSanitizedDocument(hash, risk_arg(a), done.entities, done.chunks, done.excluded));
    });

    // {fileHash, riskLevel?, entities} → the record: the mark of a PII redaction of the PDF (call it
    // for the redacted file's identity and for the scanned one's). Publishes
    // "pii-redaction-complete" {fileHash}.
    c.add("sanitized.markPdfRedacted", [&e, cache](const json& a) {
        const auto hash = text_arg(a, "fileHash");
        mark_pdf_redacted(e, {hash}, risk_arg(a), entities_arg(a), hash);
        return document_json(cache().getSanitizedDocument(hash));
    });

    // {fileHash} → {summary: … | null}
    c.add("sanitized.summary", [cache](const json& a) {
        auto doc = cache().getSanitizedDocument(text_arg(a, "fileHash"));
        return json{{"summary", privacy::pii_summary_json(doc ? &*doc : nullptr)}};
    });

    // {fileHash} → {preview: sanitized_preview_json | null}
    c.add("sanitized.preview", [cache](const json& a) {
        auto doc = cache().getSanitizedDocument(text_arg(a, "fileHash"));
        return json{{"preview", doc ? privacy::sanitized_preview_json(*doc) : json(nullptr)}};
    });

    // {fileHash} → null
    c.add("sanitized.clear", [cache](const json& a) {
        cache().clearSanitization(text_arg(a, "fileHash"));
        return json(nullptr);
    });
    // → null
    c.add("sanitized.clearAll", [cache](const json&) {
        cache().clearAll();
        return json(nullptr);
    });
}

std::optional<std::vector<ai::ContextChunk>> sanitized_replacement(Engine& e, const std::string& fileHash,
                                                                   const std::string& model, bool useSanitized) {
    if (!useSanitized || !e.ai().models().is_anonymized_model(model)) return std::nullopt;
    return privacy::SanitizedTextCache(e.storage().databases(), e.storage().passphrases()).getSanitizedChunks(fileHash);
}

}  // namespace kelvra::host_bridge
