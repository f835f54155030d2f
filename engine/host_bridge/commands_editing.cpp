// editor.*: page and document operations on blobs (merge, split, rotate, delete, reorder, insert,
// duplicate, compress, metadata) and page thumbnails for the edit tools. Inputs stay in the blob
// store; every result is a new blob.
#include <climits>
#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>

#include "core/user_error.h"
#include "editing/edit_document.h"
#include "editing/page_operations.h"
#include "editing/zip_archive.h"
#include "host_bridge/command_args.h"
#include "host_bridge/command_sets.h"
#include "host_bridge/editor_results.h"
#include "host_bridge/engine.h"
#include "pdf/pdf_document.h"
#include "text/file_hash.h"

namespace kelvra::host_bridge {

using nlohmann::json;

namespace {

// A whole number that fits an int (a larger one would silently wrap around when converted).
int whole_number(const json& v, const char* key) {
    const bool fits = v.is_number_unsigned() ? v.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT_MAX)
                      : v.is_number_integer() ? v.get<std::int64_t>() >= INT_MIN && v.get<std::int64_t>() <= INT_MAX
                                              : false;
    if (!fits) throw UserError(std::string("Invalid argument: ") + key);
    return static_cast<int>(v.get<std::int64_t>());
}

// A list of whole numbers; absent means empty (the operations report an empty list themselves).
std::vector<int> int_list(const json& args, const char* key) {
    std::vector<int> out;
    auto it = args.find(key);
    if (it == args.end() || it->is_null()) return out;
    if (!it->is_array()) throw UserError(std::string("Invalid argument: ") + key);
    for (const json& v : *it) out.push_back(whole_number(v, key));
    return out;
}

int int_arg(const json& args, const char* key, int fallback) {
    auto it = args.find(key);
    if (it == args.end() || it->is_null()) return fallback;
    return whole_number(*it, key);
}

std::vector<std::string> name_list(const json& args) {
    std::vector<std::string> names;
    auto it = args.find("names");
    if (it == args.end() || !it->is_array()) return names;
    for (const json& v : *it) names.push_back(v.is_string() ? v.get<std::string>() : std::string());
    return names;
}

json zip_result(Engine& e, const std::vector<editing::Bytes>& parts, const json& args) {
    std::string name = args.value("zipName", std::string());
    if (name.empty()) name = "documents.zip";
    editing::Bytes zip = editing::zip_documents(parts, name_list(args));
    std::size_t size = zip.size();
    std::string id = e.blobs().put(std::move(zip), name, "application/zip");
    return json{{"blob", id}, {"name", name}, {"size", size}};
}

json optional_text(const std::optional<std::string>& value) { return value ? json(*value) : json(nullptr); }

std::optional<std::string> optional_field(const json& record, const char* key) {
    auto it = record.find(key);
    if (it == record.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) throw UserError(std::string("Invalid argument: ") + key);
    return it->get<std::string>();
}

}  // namespace

void register_editing_commands(Engine& e) {
    auto& c = e.commands();

    c.add("editor.describe", [&e](const json& a) {
        auto id = text_arg(a, "blob");
        auto blob = e.blobs().get(id);
        if (!blob) throw UserError("The uploaded file is no longer available");
        int pages = editing::EditDocument::load(*blob->bytes).page_count();
        std::string name = a.value("name", blob->name);
        return json{{"blob", id},
                    {"name", name.empty() ? "document.pdf" : name},
                    {"pageCount", pages},
                    {"size", blob->bytes->size()},
                    {"fileHash", text::computeFileHash(*blob->bytes)}};
    });

    c.add("editor.merge", [&e](const json& a) {
        std::vector<editing::Bytes> inputs;
        auto it = a.find("blobs");
        if (it != a.end() && !it->is_array()) throw UserError("Invalid argument: blobs");
        if (it != a.end())
            for (const json& id : *it) inputs.push_back(*editor_input(e, json{{"blob", id}}));
        return editor_document_result(e, editing::merge_pdfs(inputs), editor_name(a));
    });

    c.add("editor.extractPages", [&e](const json& a) {
        auto bytes = editor_input(e, a);
        return editor_document_result(e, editing::extract_pages(*bytes, int_list(a, "pages")), editor_name(a));
    });

    c.add("editor.splitByRanges", [&e](const json& a) {
        auto bytes = editor_input(e, a);
        std::vector<editing::PageRange> ranges;
        auto it = a.find("ranges");
        if (it != a.end() && !it->is_array()) throw UserError("Invalid argument: ranges");
        if (it != a.end())
            for (const json& r : *it) {
                if (!r.is_object()) throw UserError("Invalid argument: ranges");
                ranges.push_back({int_arg(r, "start", 0), int_arg(r, "end", 0)});
            }
        return zip_result(e, editing::split_by_ranges(*bytes, ranges), a);
    });

    c.add("editor.splitIntoSinglePages", [&e](const json& a) {
        auto bytes = editor_input(e, a);
        return zip_result(e, editing::split_into_single_pages(*bytes), a);
    });

    c.add("editor.rotatePages", [&e](const json& a) {
        auto bytes = editor_input(e, a);
        int degrees = int_arg(a, "degrees", 90);
        return editor_document_result(e, editing::rotate_pages(*bytes, degrees, int_list(a, "pages")), editor_name(a));
    });

    c.add("editor.deletePages", [&e](const json& a) {
        auto bytes = editor_input(e, a);
        return editor_document_result(e, editing::delete_pages(*bytes, int_list(a, "pages")), editor_name(a));
    });

    c.add("editor.reorderPages", [&e](const json& a) {
        auto bytes = editor_input(e, a);
        return editor_document_result(e, editing::reorder_pages(*bytes, int_list(a, "order")), editor_name(a));
    });

    c.add("editor.insertBlankPages", [&e](const json& a) {
        auto bytes = editor_input(e, a);
        int position = int_arg(a, "position", 0);
        int count = int_arg(a, "count", 1);
        return editor_document_result(e, editing::insert_blank_pages(*bytes, position, count), editor_name(a));
    });

    c.add("editor.duplicatePages", [&e](const json& a) {
        auto bytes = editor_input(e, a);
        int copies = int_arg(a, "copies", 1);
        return editor_document_result(e, editing::duplicate_pages(*bytes, int_list(a, "pages"), copies), editor_name(a));
    });

    c.add("editor.compress", [&e](const json& a) {
        auto bytes = editor_input(e, a);
        return editor_document_result(e, editing::compress_pdf(*bytes), editor_name(a));
    });

    c.add("editor.getMetadata", [&e](const json& a) {
        auto bytes = editor_input(e, a);
        editing::Metadata m = editing::get_metadata(*bytes);
        return json{{"title", optional_text(m.title)},
                    {"author", optional_text(m.author)},
                    {"subject", optional_text(m.subject)},
                    {"keywords", m.keywords},
                    {"creator", optional_text(m.creator)},
                    {"producer", optional_text(m.producer)},
                    {"creationDate", optional_text(m.creation_date)},
                    {"modificationDate", optional_text(m.modification_date)},
                    {"pageCount", m.page_count}};
    });

    c.add("editor.setMetadata", [&e](const json& a) {
        auto bytes = editor_input(e, a);
        // Absent: nothing to change (no key is found in it); present: an object.
        const json& record = arg(a, "metadata");
        if (a.contains("metadata") && !record.is_object()) throw UserError("Invalid argument: metadata");
        editing::MetadataUpdate update;
        update.title = optional_field(record, "title");
        update.author = optional_field(record, "author");
        update.subject = optional_field(record, "subject");
        update.creator = optional_field(record, "creator");
        if (auto k = record.find("keywords"); k != record.end() && !k->is_null()) {
            update.keywords.emplace();
            if (k->is_string()) {
                update.keywords->push_back(k->get<std::string>());
            } else if (k->is_array()) {
                for (const json& v : *k) {
                    if (!v.is_string()) throw UserError("Invalid argument: keywords");
                    update.keywords->push_back(v.get<std::string>());
                }
            } else {
                throw UserError("Invalid argument: keywords");
            }
        }
        return editor_document_result(e, editing::set_metadata(*bytes, update), editor_name(a));
    });

    // A page image for the edit tools' page lists, as a JPEG blob.
    c.add("editor.thumbnail", [&e](const json& a) {
        auto bytes = editor_input(e, a);
        int page = int_arg(a, "page", 1);
        double scale = a.value("scale", 0.2);
        double quality = a.value("quality", 0.7);
        if (!(scale > 0 && scale <= 4)) throw UserError("Invalid argument: scale");
        if (!(quality >= 0 && quality <= 1)) throw UserError("Invalid argument: quality");
        pdf::PdfDocument doc(bytes);
        if (page < 1 || page > doc.page_count()) throw UserError("Page out of range");
        auto jpeg = doc.render(page - 1, scale, pdf::ImageFormat::Jpeg, static_cast<int>(std::lround(quality * 100)));
        return json{{"blob", e.blobs().put(std::move(jpeg), "page-" + std::to_string(page) + ".jpg", "image/jpeg")}};
    });
}

}  // namespace kelvra::host_bridge
