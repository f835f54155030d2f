// annotations.*: the document's marks under the active passphrase, and the notes export.
#include <memory>
#include <set>
#include <nlohmann/json.hpp>

#include "annotations/annotation_export.h"
#include "annotations/annotation_store.h"
#include "core/settings.h"
#include "host_bridge/command_args.h"
#include "host_bridge/command_sets.h"
#include "host_bridge/engine.h"
#include "storage/clock.h"
#include "storage/encryption_session.h"
#include "storage/input_policy.h"
#include "storage/storage.h"
#include "text/file_hash.h"
#include "text/text_cache.h"
#include "viewing/document_registry.h"
#include "viewing/document_session.h"
#include "pdf/pdf_document.h"

namespace kelvra::host_bridge {

using nlohmann::json;

namespace {
// Registers the commands that list, save, update, delete and export a document's annotations. Save
// and update pass the view's record through one filter that rebuilds it from checked fields, then
// hand it to the annotation store with the session's sealing. Listing and export read through the
// same store with the active passphrase instead. Both are fetched from the session on each call,
// so a key change takes effect with the next command. Export gathers its request step by step and
// leaves the finished file in the blob store.
const std::set<std::string> kTypes = {"highlight", "underline", "strikethrough", "area-highlight", "note"};

// The view hands in what it drew; only the annotation's own fields are kept.
json checked_annotation(const json& a) {
    json out;
    out["fileHash"] = text_arg(a, "fileHash");
    // Pages count from 1, so 0 is refused along with a value that gives no whole number. The test
    // for an empty result has to come first, because the comparison dereferences it.
    const auto page = whole_number(arg(a, "page"));
    if (!page || *page < 1) throw UserError("Invalid annotation page");
    out["page"] = *page;
    auto type = text_arg(a, "type");
    if (!kTypes.count(type)) throw UserError("Invalid annotation type");
    out["type"] = type;
    // The record's own wording for a bad rectangle: the view shows it as the save's failure.
    const json& r = arg(a, "rect");
    out["rect"] = json::object();
    // All four sides must be present as numbers. Only the JSON type is tested, and the value is
    // stored as it came, so 10 stays an integer and 10.5 a fraction.
    for (const char* k : {"x", "y", "w", "h"}) {
        const json& v = arg(r, k);
        if (!v.is_number()) throw UserError("Invalid annotation rectangle");
        out["rect"][k] = v;
    }
    // A note carries text and the other types carry a color. A color sent with a note is dropped,
    // and so is text sent with a highlight.
    if (type == "note") {
        auto check = storage::validateNoteText(text_arg(a, "text"));
        if (!check.isValid) throw UserError(check.error.value_or("Invalid note"));
        // The sanitized wording is stored, not what the view sent. It is dereferenced only after
        // the validity test above.
        out["text"] = *check.sanitized;
    } else {
        out["color"] = text_arg(a, "color");
    }
    return out;
}

// What the export dialog shows when there is no passphrase to read the annotations with.
constexpr const char* kNeedsEncryption =
    "Please load a PDF and configure encryption (click \"Auto-Secured\" or \"Custom Key\" in the header)";

// The bytes of the open document when it is the one with `fileHash`.
std::shared_ptr<const pdf::Bytes> open_document_bytes(Engine& e, const std::string& fileHash) {
    // A local copy, which keeps the docId reference below valid. With no document open, docId is
    // not a string and the lookup is skipped.
    auto state = e.session().state();
    const json& docId = state["docId"];
    if (state.value("fileHash", std::string()) == fileHash && docId.is_string()) {
        // A UserError raised in here is swallowed on purpose: an unknown document, missing bytes
        // and a hash that differs all end in the one message at the bottom. Other exceptions pass
        // through.
        try {
            auto bytes = e.documents().get(docId.get<std::string>())->pool->bytes();
            // The document may have changed since the state was read.
            if (bytes && text::computeFileHash(*bytes) == fileHash) return bytes;
        } catch (const UserError&) {
        }
    }
    throw UserError("Annotated PDF export failed: Open the document to export it as an annotated PDF");
}
}  // namespace

void register_annotation_commands(Engine& e) {
    auto* store = &e.annotations();
    auto& c = e.commands();
    auto passphrase = [&e] { return e.storage().session().active_passphrase(); };
    c.add("annotations.list", [store, passphrase](const json& a) {
        return json(store->loadAnnotations(text_arg(a, "fileHash"), passphrase()));
    });
    auto sealing = [&e] { return e.storage().session().active_sealing(); };
    c.add("annotations.save", [store, sealing](const json& a) {
        // Taken once into p, so the passphrase tested for being empty is the one the store
        // receives, even if the session changes in between.
        auto p = sealing();
        if (p.passphrase.empty()) throw UserError("Encryption Key Required");
        return json{{"id", store->saveAnnotation(checked_annotation(object_arg(a, "annotation")), p)}};
    });
    c.add("annotations.update", [store, sealing](const json& a) {
        auto p = sealing();
        if (p.passphrase.empty()) throw UserError("Encryption Key Required");
        // Takes a whole annotation, not a patch. It runs through the same checks as a save, so a
        // record with page 0 is refused even when only the color was meant to change.
        store->updateAnnotation(id_arg(a, "id"), checked_annotation(object_arg(a, "annotation")), p);
        return json(nullptr);
    });
    // Needs no passphrase, so a mark can be deleted while no key is active.
    c.add("annotations.delete", [store](const json& a) {
        store->deleteAnnotation(id_arg(a, "id"));
        return json(nullptr);
    });
    // The notes export as a blob for the view to download.
    c.add("annotations.export", [&e, store, passphrase](const json& a) {
        annotations::ExportRequest request;
        auto format = annotations::export_format_from_key(text_arg(a, "format"));
        if (!format) throw UserError("Unknown export format");
        request.format = *format;
        request.fileHash = text_arg(a, "fileHash");
        request.fileName = text_arg(a, "fileName");
        auto p = passphrase();
        if (p.empty() || request.fileHash.empty()) throw UserError(kNeedsEncryption);
        request.includeHighlights = flag_arg(a, "includeHighlights", true);
        request.includeNotes = flag_arg(a, "includeNotes", true);
        if (flag_arg(a, "includeSummary", true)) {
            text::TextCache cache(e.storage().databases(), e.storage().passphrases());
            auto summary = cache.getCachedSummary(request.fileHash);
            // An empty cached summary counts as none, which leaves request.summary unset.
            if (summary && !summary->empty()) request.summary = std::move(summary);
        }
        request.exportedDate = text_arg(a, "exportedDate", "");
        request.exportedTime = text_arg(a, "exportedTime", "");
        request.productUrl = core::settings().website_url;
        request.nowMs = storage::system_now_ms();
        // Declared outside the block so that the document's buffer lives until the export has run.
        std::shared_ptr<const pdf::Bytes> bytes;
        if (request.format == annotations::ExportFormat::AnnotatedPdf) {
            bytes = open_document_bytes(e, request.fileHash);
            request.pdf = *bytes;
        }
        auto file = annotations::export_annotations(request, store->loadAnnotations(request.fileHash, p));
        // Only the bytes are moved out, since the name and media type are still needed for the
        // answer.
        auto id = e.blobs().put(std::move(file.bytes), file.name, file.mediaType);
        return json{{"blob", id}, {"name", file.name}, {"mediaType", file.mediaType}};
    });
}

}  // namespace kelvra::host_bridge
