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

// Serves the edit tools. Most commands fetch a PDF from the blob store by id, run one editing
// operation on its bytes and store the outcome under a new id, so edits can be chained and an
// earlier step is still there to go back to. Operations that yield one document finish in
// editor_document_result, while the two splits share the zip step here. Describing a file and
// reading its metadata answer with plain JSON and store nothing. Page thumbnails are rendered
// afresh on each call and stored as images.
json zip_result(Engine& e, const std::vector<editing::Bytes>& parts, const json& args) {
    std::string name = text_arg(args, "zipName", "");
    if (name.empty()) name = "documents.zip";
    editing::Bytes zip = editing::zip_documents(parts, text_list_arg(args, "names"));
    // The size must be read before the move below, which may leave the buffer empty.
    std::size_t size = zip.size();
    std::string id = e.blobs().put(std::move(zip), name, "application/zip");
    return json{{"blob", id}, {"name", name}, {"size", size}};
}

// Keeps absent apart from empty: a title the document lacks becomes null, while one set to empty
// text stays "".
json optional_text(const std::optional<std::string>& value) { return value ? json(*value) : json(nullptr); }

}  // namespace

void register_editing_commands(Engine& e) {
    auto& c = e.commands();

    c.add("editor.describe", [&e](const json& a) {
        auto id = text_arg(a, "blob");
        auto blob = e.blobs().get(id);
        if (!blob) throw UserError("The uploaded file is no longer available");
        // The document is parsed here only to count its pages. The answer repeats the id it was
        // given.
        int pages = editing::EditDocument::load(*blob->bytes).page_count();
        // The blob's own name stands in when no name is given. If the outcome is still empty, the
        // answer falls back to document.pdf.
        std::string name = text_arg(a, "name", blob->name);
        return json{{"blob", id},
                    {"name", name.empty() ? "document.pdf" : name},
                    {"pageCount", pages},
                    {"size", blob->bytes->size()},
                    {"fileHash", text::computeFileHash(*blob->bytes)}};
    });

    c.add("editor.merge", [&e](const json& a) {
        std::vector<editing::Bytes> inputs;
        // Each input is copied whole, in the order the ids are listed, and merge_pdfs receives
        // them in that order. Memory use therefore grows with the total size of the files.
        for (const std::string& id : text_items(optional_array_arg(a, "blobs"), "blobs")) inputs.push_back(*editor_blob(e, id));
        return editor_document_result(e, editing::merge_pdfs(inputs), editor_name(a));
    });

    c.add("editor.extractPages", [&e](const json& a) {
        auto bytes = editor_input(e, a);
        return editor_document_result(e, editing::extract_pages(*bytes, int_list_arg(a, "pages")), editor_name(a));
    });

    c.add("editor.splitByRanges", [&e](const json& a) {
        auto bytes = editor_input(e, a);
        std::vector<editing::PageRange> ranges;
        for (const json& item : optional_array_arg(a, "ranges")) {
            const json& r = object_item(item, "ranges");
            // A bound that is left out is passed on as 0. Ranges keep the order of the request, so
            // {start: 2, end: 4} sent first is also the first one split_by_ranges sees.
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
        // A request without degrees turns the pages by 90.
        int degrees = int_arg(a, "degrees", 90);
        return editor_document_result(e, editing::rotate_pages(*bytes, degrees, int_list_arg(a, "pages")), editor_name(a));
    });

    c.add("editor.deletePages", [&e](const json& a) {
        auto bytes = editor_input(e, a);
        return editor_document_result(e, editing::delete_pages(*bytes, int_list_arg(a, "pages")), editor_name(a));
    });

    c.add("editor.reorderPages", [&e](const json& a) {
        auto bytes = editor_input(e, a);
        // The list is read from "order" here, not from "pages" as in the neighbouring commands.
        return editor_document_result(e, editing::reorder_pages(*bytes, int_list_arg(a, "order")), editor_name(a));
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
        return editor_document_result(e, editing::duplicate_pages(*bytes, int_list_arg(a, "pages"), copies), editor_name(a));
    });

    c.add("editor.getMetadata", [&e](const json& a) {
        auto bytes = editor_input(e, a);
        editing::Metadata m = editing::get_metadata(*bytes);
        // Text the document lacks comes back as null instead of being left out, so the view finds
        // the same keys each time. Keywords and the page count have no null case and go out as
        // they are.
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
        // Absent: nothing to change; present: an object.
        editing::MetadataUpdate update;
        // Only title, author, subject, creator and keywords are read. The producer and the two
        // dates that editor.getMetadata reports have no effect when they are sent back.
        if (const json* record = optional_object_arg(a, "metadata")) {
            update.title = optional_text_arg(*record, "title");
            update.author = optional_text_arg(*record, "author");
            update.subject = optional_text_arg(*record, "subject");
            update.creator = optional_text_arg(*record, "creator");
            // One keyword as text, or a list of them.
            const json& keywords = arg(*record, "keywords");
            // Text is not split here: "tax, 2020" becomes a list with that one keyword. Null or a
            // missing key leaves the update's keywords untouched, and any other value is read as a
            // list of texts.
            if (keywords.is_string())
                update.keywords = std::vector<std::string>{keywords.get<std::string>()};
            else if (!keywords.is_null())
                update.keywords = text_items(optional_array_arg(*record, "keywords"), "keywords");
        }
        return editor_document_result(e, editing::set_metadata(*bytes, update), editor_name(a));
    });

    // A page image for the edit tools, as a JPEG blob, with the page's size as displayed (points).
    c.add("editor.thumbnail", [&e](const json& a) {
        auto bytes = editor_input(e, a);
        int page = int_arg(a, "page", 1);
        double scale = number_arg(a, "scale", 0.2);
        double quality = number_arg(a, "quality", 0.7);
        // Written as a negated range so that NaN is refused too, since every comparison with it is
        // false. The scale is pixels per point, so the upper limit of 4 turns a page 600 points
        // wide into about 2400 pixels.
        if (!(scale > 0 && scale <= 4)) throw UserError("Invalid argument: scale");
        if (!(quality >= 0 && quality <= 1)) throw UserError("Invalid argument: quality");
        pdf::PdfDocument doc(bytes);
        // Pages count from 1 in the request and from 0 in the PDF calls below, so page 3 is
        // rendered as index 2. The check has to wait until the document is open and its page count
        // known.
        if (page < 1 || page > doc.page_count()) throw UserError("Page out of range");
        // Quality arrives as 0 to 1 and the renderer takes 0 to 100. Rounding matters: 0.29 * 100
        // comes out just below 29 in floating point, and a plain cast would give 28.
        auto jpeg = doc.render(page - 1, scale, pdf::ImageFormat::Jpeg, static_cast<int>(std::lround(quality * 100)));
        const pdf::PageInfo info = doc.page_info(page - 1);
        // Width and height are not multiplied by the scale. A page 600 points wide at scale 0.2
        // still reports 600, although its image is about 120 pixels wide.
        return json{{"blob", e.blobs().put(std::move(jpeg), "page-" + std::to_string(page) + ".jpg", "image/jpeg")},
                    {"width", info.width},
                    {"height", info.height}};
    });
}

}  // namespace kelvra::host_bridge
