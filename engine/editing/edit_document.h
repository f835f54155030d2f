#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/bytes.h"
#include "pdf/mupdf_try.h"

struct fz_context;
struct pdf_document;
struct pdf_obj;

namespace kelvra::editing {

using core::Bytes;

// The document information marking written by a default save.
inline constexpr const char* kProducer = "Kelvra";

// A PDF loaded for editing with a MuPDF context of its own; one thread at a time. Documents that
// share a context (made with `alongside`) must be used together on one thread.
class EditDocument {
public:
    // Opens through pdf::open_pdf (pdf/open_pdf.h), so a file that cannot be opened (empty, not a
    // PDF, needing a real password, without pages) fails with the message every other path gives.
    // Encrypted files are opened without asking for a password (an empty user password is
    // tried) and stay encrypted when saved in place.
    static EditDocument load(const Bytes& bytes);
    // The same, sharing the context of `alongside` so pages can be copied between the two.
    static EditDocument load(const Bytes& bytes, const EditDocument& alongside);
    // A new, empty document; with `alongside`, one that can take pages from it.
    static EditDocument create();
    static EditDocument create(const EditDocument& alongside);

    EditDocument(EditDocument&&) noexcept;
    EditDocument& operator=(EditDocument&&) noexcept;
    EditDocument(const EditDocument&) = delete;
    EditDocument& operator=(const EditDocument&) = delete;
    ~EditDocument();

    int page_count() const;
    fz_context* ctx() const;
    pdf_document* doc() const { return doc_; }
    pdf_obj* page_object(int index) const;  // 0-based; borrowed

    // Copies page `index` of `src` (content, inherited attributes, page annotations; nothing
    // document-level) to the end, or before page `at`. `src` must share this document's context
    // (see `alongside`). Resource dictionaries (the page's, and those of the forms, patterns,
    // Type3 fonts and appearances it uses) keep only the entries their content names, so a
    // dictionary shared with other pages brings none of their images or forms. Objects shared by
    // several copied pages (fonts, images) are copied once; references to source pages that were
    // not copied (yet) become null, so links never drag the rest of the source along.
    void copy_page_from(const EditDocument& src, int index, int at = -1);

    // Inserts an empty page of the given media box size before page `at` (-1: at the end).
    void insert_blank_page(double width, double height, int at = -1);

    struct SaveOptions {
        bool object_streams = true;       // write objects into compressed object streams
        bool blank_page_if_empty = true;  // a document must have a page: add a Letter page if none
        bool update_info = true;          // Producer/ModDate marked, Creator/CreationDate filled when missing
        // Identical objects merged and every stream that can be Flate-compressed again at the
        // highest level (PackOptions::compress_streams); needs object_streams.
        bool shrink = false;
    };
    // Writes the document (unreferenced objects dropped; stream data kept as it is unless `shrink`).
    // Throws UserError when the result does not read back with the document's pages (damaged
    // sources).
    Bytes save(const SaveOptions& options);
    Bytes save() { return save(SaveOptions{}); }
    // `original` (the bytes this document was loaded from) followed by an incremental update
    // holding the objects changed since loading, so what was in the file stays byte for byte.
    // Fails for a file MuPDF had to repair (its offsets cannot be kept) and for encrypted files.
    Bytes save_incremental(const Bytes& original);
    // Whether MuPDF rebuilt the file's cross-reference table when loading it.
    bool was_repaired() const;

private:
    struct Context;
    EditDocument(std::shared_ptr<Context> context, pdf_document* doc);
    static EditDocument open(const Bytes& bytes, std::shared_ptr<Context> context);
    // Throws UserError unless `bytes` open through the one open path with `expected_pages` pages.
    void check_written(const Bytes& bytes, int expected_pages) const;

    // A source's pages in page order (their objects, borrowed from its page tree, and object
    // numbers, also as a set), found once per source: looking a page up in MuPDF walks the tree,
    // so doing it for every page per copied page made copying a document cubic in its pages.
    struct SourcePages {
        std::vector<pdf_obj*> objects;
        std::vector<int> nums;
        std::unordered_set<int> set;
    };
    const SourcePages& source_pages(const EditDocument& src);

    std::shared_ptr<Context> context_;
    pdf_document* doc_ = nullptr;
    std::uint64_t serial_ = 0;
    // Per source document (by serial): source object number → object number here.
    std::unordered_map<std::uint64_t, std::unordered_map<int, int>> copied_;
    std::unordered_map<std::uint64_t, SourcePages> source_pages_;
};

// The document information dictionary, created when missing (MuPDF calls; may throw in MuPDF's way).
pdf_obj* info_dict(fz_context* ctx, pdf_document* doc);

// MuPDF calls that throw UserError (pdf/mupdf_try.h), as the editing code has always called them.
using pdf::mupdf;

}  // namespace kelvra::editing
