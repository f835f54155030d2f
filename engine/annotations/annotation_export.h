#pragma once
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kelvra::annotations {

enum class ExportFormat { Markdown, Json, AnnotatedPdf };

// "markdown", "json" or "pdf"; nullopt for anything else.
std::optional<ExportFormat> export_format_from_key(const std::string& key);

// What the notes export writes besides the annotations themselves.
struct ExportRequest {
    ExportFormat format = ExportFormat::Markdown;
    std::string fileHash;
    std::string fileName;               // the opened file's name, extension included
    bool includeHighlights = true;      // Markdown and JSON list the annotations only when on
    bool includeNotes = true;           // off: notes are left out of every format
    std::optional<std::string> summary;  // the cached summary, when it is to be included
    std::string exportedDate;           // in the user's locale (Markdown)
    std::string exportedTime;
    std::string productUrl;             // the Markdown footer's link
    std::int64_t nowMs = 0;             // the export time, milliseconds since the epoch (UTC)
    std::span<const std::uint8_t> pdf;  // the document's bytes (annotated PDF only)
};

struct ExportFile {
    std::string name;
    std::string mediaType;
    std::vector<std::uint8_t> bytes;
};

// `{name without its last extension}_export_{YYYY-MM-DDTHH-MM}` (UTC) and the format's ending.
std::string export_file_name(const std::string& fileName, std::int64_t nowMs, ExportFormat format);

// The notes export of `annotations` (as loadAnnotations returns them: load order, each with its
// `id`). Failures are logged and thrown as UserError("Markdown export failed: …"), "JSON export
// failed: …" or "Annotated PDF export failed: …" (inner "No annotations to export" for a PDF
// without annotations).
ExportFile export_annotations(const ExportRequest& request, const std::vector<nlohmann::json>& annotations);

}  // namespace kelvra::annotations
