#include "editing/edit_document.h"

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <utility>

#include "core/user_error.h"
#include "core/utf8.h"
#include "editing/content_names.h"
#include "editing/object_streams.h"
#include "pdf/mupdf_context.h"
#include "pdf/open_pdf.h"
#include "pdf/page_tree.h"

namespace kelvra::editing {

namespace {
constexpr double kLetterWidth = 612;
constexpr double kLetterHeight = 792;

std::atomic<std::uint64_t> g_serial{0};
}  // namespace

struct EditDocument::Context {
    fz_context* ctx = nullptr;
    Context() : ctx(pdf::new_private_context()) {}
    ~Context() { fz_drop_context(ctx); }
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;
};

EditDocument::EditDocument(std::shared_ptr<Context> context, pdf_document* doc)
    : context_(std::move(context)), doc_(doc), serial_(++g_serial) {}

EditDocument::EditDocument(EditDocument&& other) noexcept
    : context_(std::move(other.context_)),
      doc_(std::exchange(other.doc_, nullptr)),
      serial_(other.serial_),
      copied_(std::move(other.copied_)),
      source_pages_(std::move(other.source_pages_)) {}

EditDocument& EditDocument::operator=(EditDocument&& other) noexcept {
    if (this != &other) {
        if (doc_) pdf_drop_document(context_->ctx, doc_);
        context_ = std::move(other.context_);
        doc_ = std::exchange(other.doc_, nullptr);
        serial_ = other.serial_;
        copied_ = std::move(other.copied_);
        source_pages_ = std::move(other.source_pages_);
    }
    return *this;
}

EditDocument::~EditDocument() {
    if (doc_) pdf_drop_document(context_->ctx, doc_);
}

fz_context* EditDocument::ctx() const { return context_->ctx; }

EditDocument EditDocument::open(const Bytes& bytes, std::shared_ptr<Context> context) {
    // A copy of the bytes: the document reads from its stream lazily, long after `bytes` may be gone.
    int count = 0;
    pdf_document* doc = pdf::open_pdf(context->ctx, bytes, pdf::KeepBytes::Copy, &count);
    return EditDocument(std::move(context), doc);
}

EditDocument EditDocument::load(const Bytes& bytes) { return open(bytes, std::make_shared<Context>()); }

EditDocument EditDocument::load(const Bytes& bytes, const EditDocument& alongside) {
    return open(bytes, alongside.context_);
}

EditDocument EditDocument::create(const EditDocument& alongside) {
    pdf_document* doc = nullptr;
    mupdf(alongside.ctx(), [&doc](fz_context* c) noexcept { doc = pdf_create_document(c); });
    return EditDocument(alongside.context_, doc);
}

EditDocument EditDocument::create() {
    auto context = std::make_shared<Context>();
    pdf_document* doc = nullptr;
    mupdf(context->ctx, [&doc](fz_context* c) noexcept { doc = pdf_create_document(c); });
    return EditDocument(std::move(context), doc);
}

int EditDocument::page_count() const {
    int count = 0;
    pdf_document* doc = doc_;
    mupdf(ctx(), [&](fz_context* c) noexcept { count = pdf_count_pages(c, doc); });
    return count;
}

pdf_obj* EditDocument::page_object(int index) const {
    pdf_obj* page = nullptr;
    pdf_document* doc = doc_;
    mupdf(ctx(), [&](fz_context* c) noexcept { page = pdf_lookup_page_obj(c, doc, index); });
    return page;
}

namespace {

// The resource categories content streams name entries of. Other keys of a resource
// dictionary are never drawn and are left behind.
pdf_obj* const kNamedResources[] = {PDF_NAME(Font),    PDF_NAME(XObject), PDF_NAME(ExtGState), PDF_NAME(ColorSpace),
                                    PDF_NAME(Pattern), PDF_NAME(Shading), PDF_NAME(Properties)};

// The drawing of a resource entry that has no resources of its own and so draws with those of
// whoever uses it (forms, tiling patterns, Type3 fonts, soft-mask groups); null for the rest.
pdf_obj* borrowing_drawing(fz_context* ctx, pdf_obj* category, pdf_obj* entry) {
    const auto without_resources = [&](pdf_obj* o) {
        return pdf_is_stream(ctx, o) && !pdf_dict_get(ctx, o, PDF_NAME(Resources)) ? o : nullptr;
    };
    if (pdf_name_eq(ctx, category, PDF_NAME(XObject)))
        return pdf_name_eq(ctx, pdf_dict_get(ctx, entry, PDF_NAME(Subtype)), PDF_NAME(Form)) ? without_resources(entry) : nullptr;
    if (pdf_name_eq(ctx, category, PDF_NAME(Pattern))) return without_resources(entry);
    if (pdf_name_eq(ctx, category, PDF_NAME(ExtGState)))
        return without_resources(pdf_dict_get(ctx, pdf_dict_get(ctx, entry, PDF_NAME(SMask)), PDF_NAME(G)));
    if (pdf_name_eq(ctx, category, PDF_NAME(Font)) &&
        pdf_name_eq(ctx, pdf_dict_get(ctx, entry, PDF_NAME(Subtype)), PDF_NAME(Type3)) &&
        !pdf_dict_get(ctx, entry, PDF_NAME(Resources)))
        return pdf_dict_get(ctx, entry, PDF_NAME(CharProcs));
    return nullptr;
}

// Deep copy of objects from one document into another, sharing what was copied before.
struct Copier {
    pdf_document* src;
    pdf_document* dst;
    std::unordered_map<int, int>* map;             // source num → destination num
    const std::unordered_set<int>* source_pages;   // object numbers of the source's pages

    // A new reference (or direct object) in `dst` for `obj` of `src`; the caller drops it.
    pdf_obj* copy(fz_context* ctx, pdf_obj* obj) {
        if (pdf_is_indirect(ctx, obj)) return copy_indirect(ctx, pdf_to_num(ctx, obj));
        if (pdf_is_dict(ctx, obj)) return copy_dict(ctx, obj, nullptr);
        if (pdf_is_array(ctx, obj)) {
            int n = pdf_array_len(ctx, obj);
            pdf_obj* out = pdf_new_array(ctx, dst, n);
            fz_try(ctx) {
                for (int i = 0; i < n; ++i) pdf_array_push_drop(ctx, out, copy(ctx, pdf_array_get(ctx, obj, i)));
            }
            fz_catch(ctx) {
                pdf_drop_obj(ctx, out);
                fz_rethrow(ctx);
            }
            return out;
        }
        return pdf_keep_obj(ctx, obj);  // names, numbers, strings, booleans, null: no document ties
    }

    // Copies the keys of `dict` into `out` (a new dict when null), leaving out `Parent` of
    // widgets: it leads into the source's form tree, which is not carried over. `stream` is set
    // when `dict` is a stream's: its content draws with the dictionary's /Resources (a form,
    // pattern or appearance); a Type3 font's glyph procedures are found here.
    pdf_obj* copy_dict(fz_context* ctx, pdf_obj* dict, pdf_obj* out, pdf_obj* stream = nullptr) {
        pdf_obj* result = out ? pdf_keep_obj(ctx, out) : pdf_new_dict(ctx, dst, pdf_dict_len(ctx, dict));
        fz_try(ctx) {
            pdf_obj* subtype = pdf_dict_get(ctx, dict, PDF_NAME(Subtype));
            bool widget = pdf_name_eq(ctx, subtype, PDF_NAME(Widget));
            pdf_obj* drawing = stream;
            if (!drawing && pdf_name_eq(ctx, subtype, PDF_NAME(Type3))) drawing = pdf_dict_get(ctx, dict, PDF_NAME(CharProcs));
            int n = pdf_dict_len(ctx, dict);
            for (int i = 0; i < n; ++i) {
                pdf_obj* key = pdf_dict_get_key(ctx, dict, i);
                if (widget && pdf_name_eq(ctx, key, PDF_NAME(Parent))) continue;
                pdf_obj* val = pdf_dict_get_val(ctx, dict, i);
                if (drawing && pdf_name_eq(ctx, key, PDF_NAME(Resources)))
                    pdf_dict_put_drop(ctx, result, key, copy_used_resources(ctx, val, drawing));
                else
                    pdf_dict_put_drop(ctx, result, key, copy(ctx, val));
            }
        }
        fz_catch(ctx) {
            pdf_drop_obj(ctx, result);
            fz_rethrow(ctx);
        }
        return result;
    }

    // Records that source object `num` is `copy` in `dst`. The map is C++ and may allocate: its
    // bad_alloc becomes a MuPDF error here, since no C++ exception may cross the fz_try frames
    // this runs in.
    void remember(fz_context* ctx, int num, int copy) {
        bool failed = false;
        try {
            (*map)[num] = copy;
        } catch (...) {
            failed = true;
        }
        if (failed) fz_throw(ctx, FZ_ERROR_MEMORY, "out of memory copying a page");
    }

    pdf_obj* copy_indirect(fz_context* ctx, int num) {
        auto found = map->find(num);
        if (found != map->end()) return pdf_new_indirect(ctx, dst, found->second, 0);
        if (source_pages->count(num)) return PDF_NULL;  // a page that is not (yet) in `dst`
        int new_num = pdf_create_object(ctx, dst);
        remember(ctx, num, new_num);  // before recursing: cycles end here
        pdf_obj* ref = pdf_new_indirect(ctx, dst, new_num, 0);
        pdf_obj* copied = nullptr;
        fz_buffer* data = nullptr;
        fz_var(copied);
        fz_var(data);
        fz_try(ctx) {
            pdf_obj* obj = pdf_load_object(ctx, src, num);
            pdf_obj* self = nullptr;
            fz_var(self);
            fz_try(ctx) {
                if (pdf_obj_num_is_stream(ctx, src, num) && pdf_is_dict(ctx, obj)) {
                    // A stream with resources draws with them: carry what it names.
                    self = pdf_new_indirect(ctx, src, num, 0);
                    copied = copy_dict(ctx, obj, nullptr, self);
                } else {
                    copied = copy(ctx, obj);
                }
            }
            fz_always(ctx) {
                pdf_drop_obj(ctx, self);
                pdf_drop_obj(ctx, obj);
            }
            fz_catch(ctx) { fz_rethrow(ctx); }
            pdf_update_object(ctx, dst, new_num, copied);
            if (pdf_obj_num_is_stream(ctx, src, num)) {
                // Stream data as stored (still encoded), so filters in the copied dictionary match.
                data = pdf_load_raw_stream_number(ctx, src, num);
                pdf_update_stream(ctx, dst, ref, data, 1);
            }
        }
        fz_always(ctx) {
            pdf_drop_obj(ctx, copied);
            fz_drop_buffer(ctx, data);
        }
        fz_catch(ctx) {
            pdf_drop_obj(ctx, ref);
            fz_rethrow(ctx);
        }
        return ref;
    }

    // A new resource dictionary with only the entries of `resources` that `drawing` names (a
    // content stream, an array of them, or a Type3 font's glyph procedures), so a resource
    // dictionary shared by several pages or forms brings no other user's images or forms along.
    pdf_obj* copy_used_resources(fz_context* ctx, pdf_obj* resources, pdf_obj* drawing) {
        pdf_obj* out = pdf_new_dict(ctx, dst, 4);
        fz_try(ctx) {
            if (pdf_obj* procset = pdf_dict_get(ctx, resources, PDF_NAME(ProcSet)))
                pdf_dict_put_drop(ctx, out, PDF_NAME(ProcSet), copy(ctx, procset));
            Scope scope{this, resources, out};
            scan(ctx, drawing, &scope);
        }
        fz_catch(ctx) {
            pdf_drop_obj(ctx, out);
            fz_rethrow(ctx);
        }
        return out;
    }

private:
    struct Scope {
        Copier* copier;
        pdf_obj* resources;  // source
        pdf_obj* out;        // the copy being filled
    };

    void scan(fz_context* ctx, pdf_obj* drawing, Scope* scope) {
        if (pdf_is_dict(ctx, drawing) && !pdf_is_stream(ctx, drawing)) {  // glyph procedures by name
            for (int i = 0, n = pdf_dict_len(ctx, drawing); i < n; ++i)
                for_each_content_name(ctx, src, pdf_dict_get_val(ctx, drawing, i), on_name, scope);
        } else {
            for_each_content_name(ctx, src, drawing, on_name, scope);
        }
    }

    static void on_name(fz_context* ctx, const char* name, void* data) {
        Scope* scope = static_cast<Scope*>(data);
        for (pdf_obj* category : kNamedResources) {
            pdf_obj* entry = pdf_dict_gets(ctx, pdf_dict_get(ctx, scope->resources, category), name);
            if (!entry) continue;
            pdf_obj* kept = pdf_dict_get(ctx, scope->out, category);
            if (!kept) kept = pdf_dict_put_dict(ctx, scope->out, category, 4);
            if (pdf_dict_gets(ctx, kept, name)) continue;
            pdf_dict_puts_drop(ctx, kept, name, scope->copier->copy(ctx, entry));
            // What draws with these same resources names entries of them too.
            if (pdf_obj* inner = borrowing_drawing(ctx, category, entry)) scope->copier->scan(ctx, inner, scope);
        }
    }
};

// Page keys that may be inherited from the page tree (resources apart, see below).
pdf_obj* const kInheritable[] = {PDF_NAME(MediaBox), PDF_NAME(CropBox), PDF_NAME(Rotate)};

// The copy's resources: the entries of the source page's own or inherited resources that its
// content and its annotations' appearances without resources of their own name.
void copy_page_resources(fz_context* ctx, Copier& cp, pdf_obj* source, pdf_obj* page) {
    pdf_obj* resources = pdf_dict_get_inheritable(ctx, source, PDF_NAME(Resources));
    if (!resources) return;
    pdf_obj* drawing = pdf_new_array(ctx, cp.src, 4);
    fz_try(ctx) {
        pdf_obj* contents = pdf_dict_get(ctx, source, PDF_NAME(Contents));
        if (pdf_is_array(ctx, contents)) {
            for (int i = 0, n = pdf_array_len(ctx, contents); i < n; ++i) pdf_array_push(ctx, drawing, pdf_array_get(ctx, contents, i));
        } else if (contents) {
            pdf_array_push(ctx, drawing, contents);
        }
        pdf_obj* annots = pdf_dict_get(ctx, source, PDF_NAME(Annots));
        for (int i = 0, n = pdf_array_len(ctx, annots); i < n; ++i) {
            pdf_obj* ap = pdf_dict_get(ctx, pdf_array_get(ctx, annots, i), PDF_NAME(AP));
            for (pdf_obj* kind : {PDF_NAME(N), PDF_NAME(R), PDF_NAME(D)}) {
                pdf_obj* look = pdf_dict_get(ctx, ap, kind);
                const int states = pdf_is_stream(ctx, look) ? 1 : pdf_dict_len(ctx, look);
                for (int k = 0; k < states; ++k) {
                    pdf_obj* stream = pdf_is_stream(ctx, look) ? look : pdf_dict_get_val(ctx, look, k);
                    // Readers draw an appearance without resources with the page's.
                    if (pdf_is_stream(ctx, stream) && !pdf_dict_get(ctx, stream, PDF_NAME(Resources)))
                        pdf_array_push(ctx, drawing, stream);
                }
            }
        }
        pdf_dict_put_drop(ctx, page, PDF_NAME(Resources), cp.copy_used_resources(ctx, resources, drawing));
    }
    fz_always(ctx) { pdf_drop_obj(ctx, drawing); }
    fz_catch(ctx) { fz_rethrow(ctx); }
}

// Adds `page` as the last page (`at` < 0) or before page `at`. Appending goes straight to the
// root node's kids, which keeps the order whatever the tree below looks like, at constant cost:
// MuPDF's insertion first looks up the current last page, a walk along the root's kids, which
// made building a long document quadratic.
void place_page(fz_context* ctx, pdf_document* doc, int at, pdf_obj* page) {
    pdf_obj* root = pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/Pages");
    pdf_obj* kids = pdf_dict_get(ctx, root, PDF_NAME(Kids));
    if (at >= 0 || !pdf_is_array(ctx, kids)) {
        pdf_insert_page(ctx, doc, at < 0 ? INT_MAX : at, page);
        return;
    }
    pdf_array_push(ctx, kids, page);
    pdf_dict_put(ctx, page, PDF_NAME(Parent), root);
    pdf_dict_put_int(ctx, root, PDF_NAME(Count), pdf_dict_get_int(ctx, root, PDF_NAME(Count)) + 1);
}

}  // namespace

const EditDocument::SourcePages& EditDocument::source_pages(const EditDocument& src) {
    SourcePages& pages = source_pages_[src.serial_];
    const int count = src.page_count();
    if (static_cast<int>(pages.nums.size()) == count) return pages;
    // Found again when the source's page count changed since (a source is normally left alone).
    pdf::PageObjects found;
    pdf_document* sdoc = src.doc_;
    mupdf(ctx(), [&](fz_context* c) noexcept { pdf::settle_page_tree(c, sdoc, SIZE_MAX, &found); });
    pages.objects.assign(found.items, found.items + found.count);
    pages.nums.resize(pages.objects.size());
    int* out = pages.nums.data();
    mupdf(ctx(), [&](fz_context* c) noexcept {
        for (int i = 0; i < found.count; ++i) out[i] = pdf_to_num(c, found.items[i]);
    });
    pdf::drop_page_objects(ctx(), &found);  // the source's page tree keeps them
    pages.set = std::unordered_set<int>(pages.nums.begin(), pages.nums.end());
    return pages;
}

void EditDocument::copy_page_from(const EditDocument& src, int index, int at) {
    if (src.context_ != context_) throw std::logic_error("copy_page_from needs documents sharing a context");
    const SourcePages& pages = source_pages(src);
    std::unordered_map<int, int>& map = copied_[src.serial_];
    if (index < 0) throw std::out_of_range("copy_page_from: page index");
    // Callers check the index against the page count. Past it, the source is damaged: MuPDF
    // repairs a broken file again when a copy first reads a broken object, and the repaired
    // file can have fewer pages (or none) than the tree settled at open.
    if (index >= src.page_count() || index >= static_cast<int>(pages.nums.size()))
        throw UserError("The document is damaged: page " + std::to_string(index + 1) + " cannot be read");
    struct Job {
        Copier copier;
        pdf_obj* source;
        int at;
    } job{Copier{src.doc_, doc_, &map, &pages.set}, pages.objects[static_cast<std::size_t>(index)], at};
    int source_num = pages.nums[static_cast<std::size_t>(index)];

    mupdf(ctx(), [&job, source_num](fz_context* c) noexcept {
        Copier& cp = job.copier;
        pdf_obj* source = job.source;
        pdf_obj* page = pdf_add_object_drop(c, cp.dst, pdf_new_dict(c, cp.dst, 8));
        fz_try(c) {
            // Known before copying, so annotations pointing back at their page (/P) and links to
            // this page resolve to the copy.
            cp.remember(c, source_num, pdf_to_num(c, page));
            // Annotations belong to one page: a page copied again gets annotations of its own.
            pdf_obj* annots = pdf_dict_get(c, source, PDF_NAME(Annots));
            if (pdf_is_indirect(c, annots)) cp.map->erase(pdf_to_num(c, annots));
            for (int i = 0, n = pdf_array_len(c, annots); i < n; ++i) {
                pdf_obj* annot = pdf_array_get(c, annots, i);
                if (pdf_is_indirect(c, annot)) cp.map->erase(pdf_to_num(c, annot));
            }
            int n = pdf_dict_len(c, source);
            for (int i = 0; i < n; ++i) {
                pdf_obj* key = pdf_dict_get_key(c, source, i);
                // Parent is set by the insertion; beads (B) belong to the source's article threads;
                // resources follow.
                if (pdf_name_eq(c, key, PDF_NAME(Parent)) || pdf_name_eq(c, key, PDF_NAME(B)) ||
                    pdf_name_eq(c, key, PDF_NAME(Resources)))
                    continue;
                pdf_dict_put_drop(c, page, key, cp.copy(c, pdf_dict_get_val(c, source, i)));
            }
            for (pdf_obj* key : kInheritable) {
                if (pdf_dict_get(c, page, key)) continue;
                pdf_obj* inherited = pdf_dict_get_inheritable(c, source, key);
                if (inherited) pdf_dict_put_drop(c, page, key, cp.copy(c, inherited));
            }
            copy_page_resources(c, cp, source, page);
            pdf_dict_put(c, page, PDF_NAME(Type), PDF_NAME(Page));
            if (!pdf_dict_get(c, page, PDF_NAME(MediaBox)))
                pdf_dict_put_drop(c, page, PDF_NAME(MediaBox), pdf_new_rect(c, cp.dst, fz_make_rect(0, 0, kLetterWidth, kLetterHeight)));
            place_page(c, cp.dst, job.at, page);
        }
        fz_always(c) { pdf_drop_obj(c, page); }
        fz_catch(c) { fz_rethrow(c); }
    });
}

void EditDocument::insert_blank_page(double width, double height, int at) {
    pdf_document* doc = doc_;
    fz_rect box = fz_make_rect(0, 0, static_cast<float>(width), static_cast<float>(height));
    mupdf(ctx(), [doc, box, at](fz_context* c) noexcept {
        pdf_obj* page = pdf_add_page(c, doc, box, 0, nullptr, nullptr);
        fz_try(c) { place_page(c, doc, at, page); }
        fz_always(c) { pdf_drop_obj(c, page); }
        fz_catch(c) { fz_rethrow(c); }
    });
}

pdf_obj* info_dict(fz_context* ctx, pdf_document* doc) {
    pdf_obj* info = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Info));
    if (pdf_is_dict(ctx, info)) return info;
    info = pdf_add_new_dict(ctx, doc, 6);
    // The trailer is looked up after adding the object: the first change to a loaded document
    // starts a new cross-reference section with a trailer of its own.
    pdf_dict_put_drop(ctx, pdf_trailer(ctx, doc), PDF_NAME(Info), info);
    return info;
}

namespace {

void update_info(fz_context* ctx, pdf_document* doc) {
    pdf_obj* info = info_dict(ctx, doc);
    char now[40];
    pdf_format_date(ctx, static_cast<int64_t>(std::time(nullptr)), now, sizeof now);
    pdf_dict_put_text_string(ctx, info, PDF_NAME(Producer), kProducer);
    pdf_dict_put_string(ctx, info, PDF_NAME(ModDate), now, strlen(now));
    if (!pdf_dict_get(ctx, info, PDF_NAME(Creator))) pdf_dict_put_text_string(ctx, info, PDF_NAME(Creator), kProducer);
    if (!pdf_dict_get(ctx, info, PDF_NAME(CreationDate)))
        pdf_dict_put_string(ctx, info, PDF_NAME(CreationDate), now, strlen(now));
}

// Writes `doc` with `opts` after `prefix` into a new buffer, through the output `open` makes over
// it (MuPDF calls only), and returns the buffer's bytes.
Bytes write_to_buffer(fz_context* ctx, pdf_document* doc, const pdf_write_options& opts, const Bytes& prefix,
                      fz_output* (*open)(fz_context*, fz_buffer*)) {
    struct Write {
        pdf_document* doc;
        const pdf_write_options* opts;
        const Bytes* prefix;
        fz_output* (*open)(fz_context*, fz_buffer*);
        fz_buffer* buffer;
    } w{doc, &opts, &prefix, open, nullptr};
    mupdf(ctx, [&w](fz_context* c) noexcept {
        fz_output* out = nullptr;
        fz_var(out);
        fz_try(c) {
            w.buffer = fz_new_buffer(c, w.prefix->size() + 65536);
            if (!w.prefix->empty()) fz_append_data(c, w.buffer, w.prefix->data(), w.prefix->size());
            out = w.open(c, w.buffer);
            pdf_write_document(c, w.doc, out, w.opts);
            fz_close_output(c, out);
        }
        fz_always(c) { fz_drop_output(c, out); }
        fz_catch(c) {
            fz_drop_buffer(c, w.buffer);
            w.buffer = nullptr;
            fz_rethrow(c);
        }
    });
    unsigned char* data = nullptr;
    const size_t size = fz_buffer_storage(ctx, w.buffer, &data);
    Bytes bytes(data, data + size);
    fz_drop_buffer(ctx, w.buffer);
    return bytes;
}

fz_output* open_buffer_output(fz_context* c, fz_buffer* buffer) { return fz_new_output_with_buffer(c, buffer); }

}  // namespace

Bytes EditDocument::save(const SaveOptions& options) {
    pdf_document* doc = doc_;
    if (options.blank_page_if_empty && page_count() == 0) insert_blank_page(kLetterWidth, kLetterHeight);
    if (options.update_info) mupdf(ctx(), [doc](fz_context* c) noexcept { update_info(c, doc); });
    pdf_write_options opts = pdf_default_write_options;
    opts.do_garbage = 1;                         // drop what is no longer referenced (removed pages, replaced streams)
    if (options.shrink) opts.do_garbage = 3;  // also one copy of identical objects
    Bytes bytes = write_to_buffer(ctx(), doc, opts, {}, open_buffer_output);
    if (options.object_streams) {
        PackOptions pack;
        pack.compress_streams = options.shrink;
        bytes = pack_object_streams(bytes, pack);
    }
    check_written(bytes, page_count());
    return bytes;
}

// A damaged source can leave objects MuPDF reads on the fly but cannot write back (a page under
// a reference whose generation disagrees with the repaired table came out as null, losing the
// page). Nothing is delivered that does not read back with the pages it was written with.
void EditDocument::check_written(const Bytes& bytes, int expected_pages) const {
    int count = 0;
    try {
        pdf_document* written = pdf::open_pdf(ctx(), bytes, pdf::KeepBytes::Borrow, &count);
        pdf_drop_document(ctx(), written);
    } catch (const UserError&) {
        count = -1;
    }
    if (count != expected_pages)
        throw UserError("The document is damaged and could not be rewritten safely");
}

namespace {

// An output over a buffer that can be sought, truncated and read back: what MuPDF's incremental
// writer needs (its own buffer output can do none of these). MuPDF calls only.
struct MemoryOutput {
    fz_buffer* buf;
    size_t pos;
};

void memory_write(fz_context* c, void* state, const void* data, size_t n) {
    auto* m = static_cast<MemoryOutput*>(state);
    if (m->pos == m->buf->len) {
        fz_append_data(c, m->buf, data, n);
    } else {
        if (m->pos + n > m->buf->len) {
            fz_resize_buffer(c, m->buf, m->pos + n);
            m->buf->len = m->pos + n;
        }
        std::memcpy(m->buf->data + m->pos, data, n);
    }
    m->pos += n;
}

void memory_seek(fz_context* c, void* state, int64_t offset, int whence) {
    auto* m = static_cast<MemoryOutput*>(state);
    const int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? static_cast<int64_t>(m->pos)
                                                                     : static_cast<int64_t>(m->buf->len);
    const int64_t to = base + offset;
    if (to < 0 || to > static_cast<int64_t>(m->buf->len)) fz_throw(c, FZ_ERROR_GENERIC, "cannot seek outside the output");
    m->pos = static_cast<size_t>(to);
}

int64_t memory_tell(fz_context*, void* state) { return static_cast<int64_t>(static_cast<MemoryOutput*>(state)->pos); }

void memory_truncate(fz_context*, void* state) {
    auto* m = static_cast<MemoryOutput*>(state);
    m->buf->len = m->pos;
}

fz_stream* memory_as_stream(fz_context* c, void* state) { return fz_open_buffer(c, static_cast<MemoryOutput*>(state)->buf); }

fz_output* open_memory_output(fz_context* c, fz_buffer* buffer) {
    auto* state = static_cast<MemoryOutput*>(fz_malloc(c, sizeof(MemoryOutput)));
    *state = MemoryOutput{buffer, buffer->len};
    fz_output* out = fz_new_output(c, 8192, state, memory_write, nullptr, [](fz_context* cc, void* s) { fz_free(cc, s); });
    out->seek = memory_seek;
    out->tell = memory_tell;
    out->truncate = memory_truncate;
    out->as_stream = memory_as_stream;
    return out;
}

}  // namespace

bool EditDocument::was_repaired() const {
    int repaired = 0;
    pdf_document* doc = doc_;
    mupdf(ctx(), [&](fz_context* c) noexcept { repaired = pdf_was_repaired(c, doc); });
    return repaired != 0;
}

Bytes EditDocument::save_incremental(const Bytes& original) {
    if (was_repaired()) throw UserError("The file is damaged and cannot be updated in place");
    if (doc_->crypt) throw UserError("An encrypted PDF cannot be updated in place");
    pdf_write_options opts = pdf_default_write_options;
    opts.do_incremental = 1;
    return write_to_buffer(ctx(), doc_, opts, original, open_memory_output);
}

}  // namespace kelvra::editing
