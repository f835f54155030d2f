// Redaction as a property. Input: a style byte (black boxes or labelled boxes), a box count and
// six boxes (page byte, then x0 y0 x1 y1 as fractions of the page's media box), then the file.
//
// Properties of a successful redaction:
//  - no character of the output's text on a redacted page lies under one of its boxes;
//  - no stream that only redacted pages used (content, fonts, images) is in the output.
// Failing with UserError is allowed; anything else is a fault.
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/user_error.h"
#include "editing/redaction.h"
#include "fuzz_input.h"
#include "pdf/mupdf_try.h"
#include "pdf/pdf_document.h"
#include "pdf/pdf_page.h"
#include "pdf/text_runs.h"

using namespace kelvra;
using editing::Bytes;
using editing::PdfRect;

namespace {

constexpr int kMaxBoxes = 6;
constexpr double kDpi = 18;  // the property does not depend on the picture's resolution
// Streams shorter than this are too common to say where they came from ("q Q", empty fonts).
constexpr std::size_t kMinFingerprint = 32;

pdf_document* pdf_of(const pdf::PdfDocument& doc) {
    return pdf_document_from_fz_document(doc.context(), doc.handle());
}

// The page's media box and its user space → displayed page transform, and the displayed bounds.
struct PageGeometry {
    fz_rect mediabox{}, bounds{};
    fz_matrix ctm = fz_identity;
};

PageGeometry geometry(const pdf::PdfDocument& doc, int index) {
    pdf::PdfPage page(doc, index);
    PageGeometry g;
    fz_context* ctx = doc.context();
    fz_page* fp = page.handle();
    if (!pdf::mupdf_try(ctx, [&] {
            g.bounds = fz_bound_page(ctx, fp);
            pdf_page_transform(ctx, pdf_page_from_fz_page(ctx, fp), &g.mediabox, &g.ctm);
        }))
        throw UserError("page geometry unreadable");
    return g;
}

// ---- text under boxes -----------------------------------------------------------------------

// Each character's middle, spread evenly along its run, a third of the em above the baseline.
void check_text_clear(const pdf::PdfDocument& out, int index, const std::vector<fz_rect>& boxes) {
    pdf::PdfPage page(out, index);
    for (const pdf::TextRun& run : pdf::text_runs(page)) {
        const double ul = std::hypot(run.transform[0], run.transform[1]);
        const double vl = std::hypot(run.transform[2], run.transform[3]);
        if (!(ul > 0 && vl > 0)) continue;
        const double ux = run.transform[0] / ul, uy = run.transform[1] / ul;
        const double vx = run.transform[2] / vl, vy = run.transform[3] / vl;
        const std::size_t n = std::max<std::size_t>(run.str.size(), 1);
        for (std::size_t k = 0; k < n; ++k) {
            if (std::isspace(static_cast<unsigned char>(run.str[k]))) continue;
            const double along = run.width * (static_cast<double>(k) + 0.5) / static_cast<double>(n);
            const double x = run.x + ux * along + vx * run.height / 3;
            const double y = run.y + uy * along + vy * run.height / 3;
            for (const fz_rect& b : boxes)
                if (x > b.x0 + 0.5 && x < b.x1 - 0.5 && y > b.y0 + 0.5 && y < b.y1 - 0.5)
                    fuzz::fail("text \"" + run.str + "\" of page " + std::to_string(index + 1) + " lies under a box");
        }
    }
}

// ---- objects only redacted pages used -------------------------------------------------------

// Object numbers of the streams reachable from `pages` without passing through /Parent or into
// another page (links, annotations' /P).
std::set<int> streams_reached(fz_context* ctx, const std::vector<pdf_obj*>& pages, const std::set<int>& page_numbers) {
    std::set<int> streams, visited;
    std::vector<pdf_obj*> stack;
    for (pdf_obj* page : pages) {
        stack.push_back(page);
        const int self = pdf_to_num(ctx, page);
        while (!stack.empty()) {
            pdf_obj* o = stack.back();
            stack.pop_back();
            if (pdf_is_indirect(ctx, o)) {
                const int num = pdf_to_num(ctx, o);
                if ((num != self && page_numbers.count(num)) || !visited.insert(num).second) continue;
                bool is_stream = false;
                if (!pdf::mupdf_try(ctx, [&] { is_stream = pdf_is_stream(ctx, o); })) continue;
                if (is_stream) streams.insert(num);
            }
            int n = 0;
            bool dict = false;
            if (!pdf::mupdf_try(ctx, [&] {
                    dict = pdf_is_dict(ctx, o);
                    n = dict ? pdf_dict_len(ctx, o) : pdf_is_array(ctx, o) ? pdf_array_len(ctx, o) : 0;
                }))
                continue;
            for (int i = 0; i < n; ++i) {
                pdf_obj* child = nullptr;
                pdf::mupdf_try(ctx, [&] {
                    if (!dict)
                        child = pdf_array_get(ctx, o, i);
                    else if (!pdf_name_eq(ctx, pdf_dict_get_key(ctx, o, i), PDF_NAME(Parent)))
                        child = pdf_dict_get_val(ctx, o, i);
                });
                if (child) stack.push_back(child);
            }
        }
    }
    return streams;
}

// The decoded data of stream `num`; empty when it cannot be decoded.
std::string stream_data(fz_context* ctx, pdf_document* doc, int num) {
    fz_buffer* buf = nullptr;
    if (!pdf::mupdf_try(ctx, [&] { buf = pdf_load_stream_number(ctx, doc, num); })) return {};
    unsigned char* data = nullptr;
    const std::size_t len = fz_buffer_storage(ctx, buf, &data);
    std::string out(reinterpret_cast<const char*>(data), len);
    fz_drop_buffer(ctx, buf);
    return out;
}

// Decoded data of the streams that only redacted pages used, long enough to be recognised and
// not equal to the data of a stream that a kept page uses.
std::set<std::string> redacted_only_streams(const pdf::PdfDocument& source, const std::set<int>& redacted) {
    fz_context* ctx = source.context();
    pdf_document* doc = pdf_of(source);
    std::vector<pdf_obj*> gone, kept;
    std::set<int> page_numbers;
    for (int i = 0; i < source.page_count(); ++i) {
        pdf_obj* page = nullptr;
        if (!pdf::mupdf_try(ctx, [&] { page = pdf_lookup_page_obj(ctx, doc, i); }) || !page) return {};
        page_numbers.insert(pdf_to_num(ctx, page));
        (redacted.count(i) ? gone : kept).push_back(page);
    }
    const std::set<int> kept_streams = streams_reached(ctx, kept, page_numbers);
    std::set<std::string> kept_data, out;
    for (int num : kept_streams) kept_data.insert(stream_data(ctx, doc, num));
    for (int num : streams_reached(ctx, gone, page_numbers)) {
        if (kept_streams.count(num)) continue;
        std::string data = stream_data(ctx, doc, num);
        if (data.size() >= kMinFingerprint && !kept_data.count(data)) out.insert(std::move(data));
    }
    return out;
}

void check_no_redacted_streams(const pdf::PdfDocument& out, const std::set<std::string>& fingerprints) {
    if (fingerprints.empty()) return;
    fz_context* ctx = out.context();
    pdf_document* doc = pdf_of(out);
    int count = 0;
    if (!pdf::mupdf_try(ctx, [&] { count = pdf_xref_len(ctx, doc); })) fuzz::fail("output xref unreadable");
    for (int num = 1; num < count; ++num) {
        bool is_stream = false;
        pdf::mupdf_try(ctx, [&] { is_stream = pdf_obj_num_is_stream(ctx, doc, num); });
        if (is_stream && fingerprints.count(stream_data(ctx, doc, num)))
            fuzz::fail("object " + std::to_string(num) + " of the output is a stream only redacted pages used");
    }
}

// ---- the run ----------------------------------------------------------------------------------

struct Box {
    int page;
    double x0, y0, x1, y1;  // fractions of the media box
};

void run(const Bytes& input, bool labels, const std::vector<Box>& boxes) {
    const pdf::PdfDocument source(std::make_shared<const Bytes>(input));
    const int count = source.page_count();
    editing::RedactionMap map;
    std::map<int, std::vector<fz_rect>> shown;  // per page: the boxes in the output page's space
    for (const Box& b : boxes) {
        const int index = b.page % count;
        const PageGeometry g = geometry(source, index);
        const double w = g.mediabox.x1 - g.mediabox.x0, h = g.mediabox.y1 - g.mediabox.y0;
        const PdfRect rect{g.mediabox.x0 + b.x0 * w, g.mediabox.y0 + b.y0 * h, (b.x1 - b.x0) * w, (b.y1 - b.y0) * h};
        if (labels)
            map[index].labels.push_back({rect, "[NAME]"});
        else
            map[index].rects.push_back(rect);
        // User space → displayed page (y down) → the new page's user space (y up).
        const fz_matrix to_page = fz_concat(g.ctm, fz_make_matrix(1, 0, 0, -1, -g.bounds.x0, g.bounds.y1));
        const fz_rect user = fz_make_rect(static_cast<float>(std::min(rect.x, rect.x + rect.width)),
                                          static_cast<float>(std::min(rect.y, rect.y + rect.height)),
                                          static_cast<float>(std::max(rect.x, rect.x + rect.width)),
                                          static_cast<float>(std::max(rect.y, rect.y + rect.height)));
        shown[index].push_back(fz_transform_rect(user, to_page));
    }
    std::set<int> redacted;
    for (const auto& [index, _] : map) redacted.insert(index);
    const std::set<std::string> fingerprints = redacted_only_streams(source, redacted);

    const Bytes result = editing::flattenRedactedPages(input, map, kDpi);
    try {
        const pdf::PdfDocument out(std::make_shared<const Bytes>(result));
        fuzz::check(out.page_count() == count, "redaction changed the page count");
        for (const auto& [index, rects] : shown) check_text_clear(out, index, rects);
        check_no_redacted_streams(out, fingerprints);
        if (fuzz::verbose())
            std::printf("  %zu pages redacted, %zu streams only they used\n", map.size(), fingerprints.size());
    } catch (const UserError& e) {
        fuzz::fail(std::string("the redacted document does not read back: ") + e.what());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::FuzzInput in(data, size);
    const bool labels = in.flag();
    const int n = in.byte() % (kMaxBoxes + 1);
    std::vector<Box> boxes;
    for (int i = 0; i < kMaxBoxes; ++i) {
        Box b{in.byte(), in.fraction(), in.fraction(), in.fraction(), in.fraction()};
        if (i < n) boxes.push_back(b);
    }
    const Bytes input = in.rest_bytes();
    try {
        run(input, labels, boxes);
    } catch (const UserError& e) {
        fuzz::check(*e.what() != '\0', "an error without a message");
        if (fuzz::verbose()) std::printf("  error: %s\n", e.what());
    }
    return 0;
}
