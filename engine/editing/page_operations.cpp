/*
 * Edits PDFs held as bytes at page level and reads or writes their information fields, keeping
 * nothing between calls. Work takes one of two paths. Extracting, splitting, reordering and
 * duplicating build a list of 0-based indices and pass it to copy_pages, which fills a new
 * document; rotating, deleting, inserting blanks and setting metadata change the loaded document
 * itself and save that. Page lists arrive 1-based and are shifted down by one once checked against
 * the page count. Extraction, ranges and reordering refuse a number outside the document, while
 * rotation, deletion and duplication skip it.
 */
#include "editing/page_operations.h"
#include "editing/shrink.h"

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <set>

#include "core/user_error.h"

namespace kelvra::editing {

namespace {

// Indices are 0-based and get no range check here, so callers must have validated them. Order and
// repeats carry over: {2, 0, 2} gives three pages, the first and last both from source page 3.
EditDocument copy_pages(const EditDocument& source, const std::vector<int>& indices) {
    EditDocument out = EditDocument::create(source);
    for (int index : indices) out.copy_page_from(source, index);
    return out;
}

Bytes save_new(EditDocument& doc) { return doc.save(); }

// Takes long long so that a caller can pass a product too large for int. Exactly kMaxAddedPages
// passes, and so do zero and negative numbers, which make the callers' loops add nothing.
void check_added_pages(long long added) {
    if (added > kMaxAddedPages)
        throw UserError("Too many pages to add: " + std::to_string(added) + " (at most " + std::to_string(kMaxAddedPages) +
                        " at once)");
}

}  // namespace

Bytes merge_pdfs(const std::vector<Bytes>& documents) {
    if (documents.empty()) throw UserError("No PDFs to merge");
    if (documents.size() == 1) return documents.front();
    EditDocument out = EditDocument::create();
    for (const Bytes& bytes : documents) {
        // The source lives for one pass of the loop, so only one input is open at a time beside
        // the growing result.
        EditDocument source = EditDocument::load(bytes, out);
        for (int i = 0, n = source.page_count(); i < n; ++i) out.copy_page_from(source, i);
    }
    return save_new(out);
}

Bytes extract_pages(const Bytes& document, const std::vector<int>& pages) {
    if (pages.empty()) throw UserError("No pages specified for extraction");
    EditDocument source = EditDocument::load(document);
    int count = source.page_count();
    std::vector<int> indices;
    for (int n : pages) {
        if (n < 1 || n > count) throw UserError("Invalid page number: " + std::to_string(n));
        indices.push_back(n - 1);
    }
    EditDocument out = copy_pages(source, indices);
    return save_new(out);
}

std::vector<Bytes> split_by_ranges(const Bytes& document, const std::vector<PageRange>& ranges) {
    if (ranges.empty()) throw UserError("No ranges specified");
    EditDocument source = EditDocument::load(document);
    int count = source.page_count();
    for (const PageRange& r : ranges) {
        // With start at least 1, end at most count and start not above end, both bounds lie inside
        // the document. The whole list is checked before the first part is built, so a bad last
        // range costs no copying. Ranges may overlap.
        if (r.start < 1 || r.end > count || r.start > r.end)
            throw UserError("Invalid range: " + std::to_string(r.start) + "-" + std::to_string(r.end));
    }
    std::vector<Bytes> parts;
    for (const PageRange& r : ranges) {
        std::vector<int> indices;
        for (int n = r.start; n <= r.end; ++n) indices.push_back(n - 1);
        EditDocument out = copy_pages(source, indices);
        parts.push_back(save_new(out));
    }
    return parts;
}

std::vector<Bytes> split_into_single_pages(const Bytes& document) {
    EditDocument source = EditDocument::load(document);
    std::vector<Bytes> parts;
    for (int i = 0, n = source.page_count(); i < n; ++i) {
        EditDocument out = copy_pages(source, {i});
        parts.push_back(save_new(out));
    }
    return parts;
}

Bytes rotate_pages(const Bytes& document, int degrees, const std::vector<int>& pages) {
    // The remainder is also 0 for negative multiples, so -90 is accepted and turns the other way.
    if (degrees % 90 != 0) throw UserError("Rotation must be a multiple of 90 degrees");
    EditDocument doc = EditDocument::load(document);
    int count = doc.page_count();
    // A set, so a page listed twice is turned once; with a plain list, {1, 1} and 90 degrees would
    // add 180.
    std::set<int> targets;
    if (pages.empty()) {
        for (int i = 0; i < count; ++i) targets.insert(i);
    } else {
        for (int n : pages)
            if (n >= 1 && n <= count) targets.insert(n - 1);
    }
    for (int index : targets) {
        pdf_obj* page = doc.page_object(index);
        mupdf(doc.ctx(), [page, degrees](fz_context* c) noexcept {
            // Inherited rotation counts as the page's own; the sum is kept as it is (270 + 90 → 360).
            int current = pdf_to_int(c, pdf_dict_get_inheritable(c, page, PDF_NAME(Rotate)));
            // Widened before adding, since the stored value plus degrees could overflow an int.
            // The result goes on the page itself, so other pages inheriting the same rotation keep
            // theirs.
            pdf_dict_put_int(c, page, PDF_NAME(Rotate), static_cast<int64_t>(current) + degrees);
        });
    }
    return doc.save();
}

Bytes delete_pages(const Bytes& document, const std::vector<int>& pages) {
    if (pages.empty()) throw UserError("No pages specified for deletion");
    EditDocument doc = EditDocument::load(document);
    int count = doc.page_count();
    // A list that passes is shorter than the page count, so at least one page remains whatever
    // numbers it holds.
    if (static_cast<long long>(pages.size()) >= count) throw UserError("Cannot delete all pages from a PDF");
    std::set<int, std::greater<>> doomed;  // highest first, so earlier numbers stay valid
    for (int n : pages)
        if (n >= 1 && n <= count) doomed.insert(n - 1);
    pdf_document* pdoc = doc.doc();
    // Deleting pages 2 and 4 of 5 removes index 3, then index 1. The other way round, removing
    // index 1 first would move old page 4 to index 2, and index 3 would hit page 5.
    for (int index : doomed) mupdf(doc.ctx(), [pdoc, index](fz_context* c) noexcept { pdf_delete_page(c, pdoc, index); });
    return doc.save();
}

Bytes reorder_pages(const Bytes& document, const std::vector<int>& order) {
    EditDocument source = EditDocument::load(document);
    int count = source.page_count();
    if (static_cast<long long>(order.size()) != count)
        throw UserError("New order must contain exactly " + std::to_string(count) + " page numbers");
    // With the length already equal to count, the sorted copy must read 1, 2, 3 and so on exactly
    // when every page occurs once. {3, 1, 2} passes; {1, 1, 3} fails at i = 1, where 1 is found
    // instead of 2. The length check also keeps the indexing below in bounds.
    std::vector<int> sorted = order;
    std::sort(sorted.begin(), sorted.end());
    for (int i = 0; i < count; ++i)
        if (sorted[static_cast<std::size_t>(i)] != i + 1)
            throw UserError("New order must contain each page number exactly once");
    std::vector<int> indices;
    for (int n : order) indices.push_back(n - 1);
    EditDocument out = copy_pages(source, indices);
    return save_new(out);
}

Bytes insert_blank_pages(const Bytes& document, int position, int count) {
    check_added_pages(count);
    EditDocument doc = EditDocument::load(document);
    int pages = doc.page_count();
    if (position < 0 || position > pages) throw UserError("Invalid page position: " + std::to_string(position));
    // Used when the document has no pages or the first page's media box is empty.
    fz_rect box = fz_make_rect(0, 0, 612, 792);
    // The size is read before inserting, because a blank put at position 0 becomes the first page
    // itself.
    if (pages > 0) {
        pdf_obj* first = doc.page_object(0);
        mupdf(doc.ctx(), [first, &box](fz_context* c) noexcept {
            fz_rect media = pdf_to_rect(c, pdf_dict_get_inheritable(c, first, PDF_NAME(MediaBox)));
            if (!fz_is_empty_rect(media)) box = media;
        });
    }
    // Moving the position along keeps the blanks together: position 2 with count 3 inserts at 2, 3
    // and 4, and the page that was at 2 ends up at 5.
    for (int i = 0; i < count; ++i) doc.insert_blank_page(box.x1 - box.x0, box.y1 - box.y0, position + i);
    return doc.save();
}

Bytes duplicate_pages(const Bytes& document, const std::vector<int>& pages, int copies) {
    EditDocument source = EditDocument::load(document);
    const int count = source.page_count();
    std::set<int> listed;
    for (int n : pages)
        if (n >= 1 && n <= count) listed.insert(n);
    // Runs before the index list is built, so a huge request is refused without using the memory.
    // A negative copies counts as 0 here and adds nothing in the loop below.
    check_added_pages(static_cast<long long>(listed.size()) * std::max(copies, 0));
    std::vector<int> indices;
    // For 3 pages, listed {2} and copies 2, the indices become 0, 1, 1, 1, 2.
    for (int i = 0; i < count; ++i) {
        indices.push_back(i);
        if (listed.count(i + 1))
            for (int k = 0; k < copies; ++k) indices.push_back(i);
    }
    EditDocument out = copy_pages(source, indices);
    return save_new(out);
}

Bytes compress_pdf(const Bytes& document) { return shrink_pdf(document); }

namespace {

std::string trim(const std::string& s) {
    auto begin = s.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos) return {};
    auto end = s.find_last_not_of(" \t\r\n");
    return s.substr(begin, end - begin + 1);
}

// Gives no value when the field is absent or its text can't be parsed, so one bad date doesn't
// fail the whole metadata read. A four-digit year makes 20 characters plus the terminator, well
// within the buffer.
std::optional<std::string> iso_date(fz_context* ctx, const std::optional<std::string>& pdf_date) {
    if (!pdf_date) return std::nullopt;
    int64_t time = 0;
    const char* text = pdf_date->c_str();
    mupdf(ctx, [&time, text](fz_context* c) noexcept { time = pdf_parse_date(c, text); });
    if (time == 0) return std::nullopt;  // not a date MuPDF understands
    std::time_t t = static_cast<std::time_t>(time);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return std::string(buffer);
}

}  // namespace

Metadata get_metadata(const Bytes& document) {
    EditDocument doc = EditDocument::load(document);
    Metadata meta;
    meta.page_count = doc.page_count();
    struct Field {
        pdf_obj* key;
        std::optional<std::string>* value;
    };
    // These three are collected as raw text first, since they still need splitting or date
    // conversion before they go into the result.
    std::optional<std::string> keywords, created, modified;
    const Field fields[] = {
        {PDF_NAME(Title), &meta.title},       {PDF_NAME(Author), &meta.author},
        {PDF_NAME(Subject), &meta.subject},   {PDF_NAME(Creator), &meta.creator},
        {PDF_NAME(Producer), &meta.producer}, {PDF_NAME(Keywords), &keywords},
        {PDF_NAME(CreationDate), &created},   {PDF_NAME(ModDate), &modified},
    };
    pdf_document* pdoc = doc.doc();
    for (const Field& field : fields) {
        const char* text = nullptr;
        pdf_obj* key = field.key;
        mupdf(doc.ctx(), [pdoc, key, &text](fz_context* c) noexcept {
            pdf_obj* info = pdf_dict_get(c, pdf_trailer(c, pdoc), PDF_NAME(Info));
            pdf_obj* value = pdf_dict_get(c, info, key);
            // A missing entry or one of another type leaves text null, so the field stays without
            // a value; an empty string still counts as present.
            if (pdf_is_string(c, value)) text = pdf_to_text_string(c, value);
        });
        if (text) *field.value = text;
    }
    if (keywords && !trim(*keywords).empty()) {
        std::size_t start = 0;
        while (true) {
            std::size_t comma = keywords->find(',', start);
            // After the last comma find gives npos, and substr cuts the oversized length at the
            // end of the text. Empty entries are kept: "a, b,,c" gives "a", "b", "" and "c". Text
            // of blanks alone never gets here and yields no keywords.
            meta.keywords.push_back(trim(keywords->substr(start, comma - start)));
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
    }
    meta.creation_date = iso_date(doc.ctx(), created);
    meta.modification_date = iso_date(doc.ctx(), modified);
    return meta;
}

Bytes set_metadata(const Bytes& document, const MetadataUpdate& update) {
    EditDocument doc = EditDocument::load(document);
    std::optional<std::string> keywords;
    // An empty list still creates an empty string, which is written over the stored keywords; only
    // an absent list leaves them alone. {"a", "b"} becomes "a, b".
    if (update.keywords) {
        keywords.emplace();
        for (const std::string& k : *update.keywords) {
            if (!keywords->empty()) *keywords += ", ";
            *keywords += k;
        }
    }
    struct Field {
        pdf_obj* key;
        const std::optional<std::string>* value;
    };
    const Field fields[] = {
        {PDF_NAME(Title), &update.title},     {PDF_NAME(Author), &update.author},
        {PDF_NAME(Subject), &update.subject}, {PDF_NAME(Creator), &update.creator},
        {PDF_NAME(Keywords), &keywords},
    };
    pdf_document* pdoc = doc.doc();
    for (const Field& field : fields) {
        // Tests whether the field was given, not whether it has text, so an empty title is written
        // as empty.
        if (!*field.value) continue;
        pdf_obj* key = field.key;
        const char* text = field.value->value().c_str();
        mupdf(doc.ctx(), [pdoc, key, text](fz_context* c) noexcept {
            pdf_dict_put_text_string(c, info_dict(c, pdoc), key, text);
        });
    }
    return doc.save();
}

}  // namespace kelvra::editing
