#include "pdf/text_runs.h"

#include "core/utf8.h"

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "pdf/page_device.h"
#include "pdf/pdf_document.h"
#include "pdf/pdf_page.h"

namespace kelvra::pdf {

namespace {

// Thresholds in ems of the run's font size (see docs/architecture.md, "PDF text runs").
constexpr double kLineShift = 0.5;  // baseline moved this far across the text direction: new line
constexpr double kBackStep = 0.5;   // moved back this far along the line: new run
constexpr double kWordGap = 0.15;   // a wider gap without a space glyph reads as a space
constexpr double kColumnGap = 1.5;  // a wider gap starts a new run on the same line
// Glyph boxes reach this far above and below the baseline: the line box the view's text layer
// gives a run (a font's own ascender is often its line height, 1.07 em for Helvetica's stand-in,
// and would mark well above the letters).
constexpr double kBoxAscent = 0.8, kBoxDescent = 0.2;

struct Vec {
    double x = 0, y = 0;
};
double dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y; }
Vec minus(Vec a, Vec b) { return {a.x - b.x, a.y - b.y}; }

// A MuPDF character code (negative or out of range for unknown glyphs) as UTF-8.
void append_utf8(std::string& out, int c) { core::append_utf8(out, c < 0 ? char32_t{0xFFFD} : static_cast<char32_t>(c)); }

bool is_space(int c) { return c == ' ' || c == '\t' || c == 0xA0 || c == 0x3000 || (c >= 0x2000 && c <= 0x200A); }

// The box of a cell `length` long from `origin` along `dir`, `up` above and `down` below the
// baseline (across to the left of `dir`).
GlyphBox cell(Vec origin, Vec dir, double length, double up, double down) {
    const Vec n{-dir.y, dir.x};
    const Vec end{origin.x + dir.x * length, origin.y + dir.y * length};
    return GlyphBox{{origin.x - n.x * down, origin.y - n.y * down, end.x - n.x * down, end.y - n.y * down,
                     end.x + n.x * up, end.y + n.y * up, origin.x + n.x * up, origin.y + n.y * up}};
}

// Its own fz_try, so that a MuPDF error never unwinds through our frames.
float mupdf_advance(fz_context* ctx, fz_font* font, int gid, int wmode) noexcept {
    float adv = 0;
    fz_var(adv);
    fz_try(ctx) { adv = fz_advance_glyph(ctx, font, gid, wmode); }
    fz_catch(ctx) { adv = 0; }
    return adv;
}

// Collects the glyphs of the text objects a page draws and cuts them into runs.
class RunCollector {
public:
    RunCollector(fz_context* ctx, bool glyph_boxes) : ctx_(ctx), glyph_boxes_(glyph_boxes) {}
    ~RunCollector() {
        for (const fz_text* t : kept_) fz_drop_text(ctx_, t);
    }
    RunCollector(const RunCollector&) = delete;
    RunCollector& operator=(const RunCollector&) = delete;

    // One text object drawn with `ctm` (text space → PDF user space). False when memory ran out.
    bool take(const fz_text* text, fz_matrix ctm) noexcept {
        try {
            // One text object reaches the device once per way it is painted (fill, stroke,
            // clip). Holding a reference keeps its address from being reused by a later object.
            if (seen_.count(text)) return true;
            kept_.reserve(kept_.size() + 1);
            seen_.insert(text);
            kept_.push_back(fz_keep_text(ctx_, text));
            for (const fz_text_span* span = text->head; span; span = span->next) take_span(*span, ctm);
            return true;
        } catch (...) {
            return false;
        }
    }

    std::vector<TextRun> finish() {
        close();
        std::vector<TextRun> runs;
        runs.reserve(done_.size());
        for (std::size_t i = 0; i < done_.size(); ++i) {
            Done& d = done_[i];
            if (i + 1 == done_.size()) {
                d.run.hasEOL = true;
            } else {
                const Done& next = done_[i + 1];
                Vec normal{-d.dir.y, d.dir.x};
                double across = dot(minus(next.start, d.end), normal);
                d.run.hasEOL = dot(d.dir, next.dir) < 0.999 || std::fabs(across) > kLineShift * d.em;
            }
            runs.push_back(std::move(d.run));
        }
        return runs;
    }

private:
    struct Building {
        bool open = false;
        TextRun run;
        const fz_font* font = nullptr;
        int wmode = 0;
        double a = 0, b = 0, c = 0, d = 0;
        Vec dir, normal, start, end;
        double em = 1;
    };
    struct Done {
        TextRun run;
        Vec dir, start, end;
        double em = 1;
    };

    // The glyph's advance in ems, from a per-font cache (MuPDF's own lookup takes a global lock).
    float advance(std::vector<float>& cache, fz_font* font, int gid, int wmode) {
        const auto g = static_cast<std::size_t>(gid);
        if (g >= cache.size()) cache.resize(g + 1, std::numeric_limits<float>::quiet_NaN());
        float& slot = cache[g];
        if (std::isnan(slot)) slot = mupdf_advance(ctx_, font, gid, wmode);
        return slot;
    }

    const std::string& font_name(fz_font* font) {
        auto it = names_.find(font);
        if (it == names_.end()) {
            // A PDF name is bytes, not necessarily UTF-8: keep printable ASCII only.
            std::string name = fz_font_name(ctx_, font) ? fz_font_name(ctx_, font) : "";
            for (char& c : name)
                if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) c = '?';
            it = names_.emplace(font, std::move(name)).first;
        }
        return it->second;
    }

    void take_span(const fz_text_span& span, fz_matrix ctm) {
        const int wmode = span.wmode;
        // Every glyph of a span shares the linear part of its matrix; only the origin differs.
        const fz_matrix lin = fz_concat(fz_make_matrix(span.trm.a, span.trm.b, span.trm.c, span.trm.d, 0, 0), ctm);
        double scale, em;
        Vec dir;
        if (wmode == 0) {
            scale = std::hypot(lin.a, lin.b);
            dir = scale > 0 ? Vec{lin.a / scale, lin.b / scale} : Vec{1, 0};
            em = std::hypot(lin.c, lin.d);
        } else {
            scale = std::hypot(lin.c, lin.d);
            dir = scale > 0 ? Vec{-lin.c / scale, -lin.d / scale} : Vec{0, -1};
            em = std::hypot(lin.a, lin.b);
        }
        std::vector<float>& advances = (wmode ? vadvances_ : hadvances_)[span.font];
        // Extent across the baseline for glyph boxes: the text layer's line box, or half an em
        // each side of a vertical column.
        const double up = (wmode == 0 ? kBoxAscent : 0.5) * em, down = (wmode == 0 ? kBoxDescent : 0.5) * em;
        // A span has one font and one matrix: a font or size change can only come at its start.
        if (cur_.open) {
            const double tol = 1e-3 * std::max(cur_.em, 1e-3);
            const bool same_style = cur_.font == span.font && cur_.wmode == wmode && std::fabs(cur_.a - lin.a) <= tol &&
                                    std::fabs(cur_.b - lin.b) <= tol && std::fabs(cur_.c - lin.c) <= tol &&
                                    std::fabs(cur_.d - lin.d) <= tol;
            if (!same_style) close();
        }

        for (int i = 0; i < span.len; ++i) {
            const fz_text_item& item = span.items[i];
            if (item.gid < 0) {  // further characters of the glyph before (ligatures)
                if (cur_.open && item.ucs >= 0) {
                    append_utf8(cur_.run.str, item.ucs);
                    if (glyph_boxes_)
                        cur_.run.glyphs.push_back(cur_.run.glyphs.empty() ? cell(cur_.end, cur_.dir, 0, up, down)
                                                                          : cur_.run.glyphs.back());
                }
                continue;
            }
            const Vec origin{item.x * ctm.a + item.y * ctm.c + ctm.e, item.x * ctm.b + item.y * ctm.d + ctm.f};
            const bool space = is_space(item.ucs);

            if (cur_.open) {
                const Vec delta = minus(origin, cur_.end);
                const double along = dot(delta, cur_.dir), across = dot(delta, cur_.normal);
                const double e = cur_.em > 0 ? cur_.em : 1;
                if (std::fabs(across) > kLineShift * e || along < -kBackStep * e || along > kColumnGap * e) {
                    close();
                } else if (along > kWordGap * e && !space && !cur_.run.str.empty() && cur_.run.str.back() != ' ') {
                    cur_.run.str.push_back(' ');
                    if (glyph_boxes_) cur_.run.glyphs.push_back(cell(cur_.end, cur_.dir, along, up, down));
                }
            }
            if (!cur_.open) {
                cur_.open = true;
                cur_.run = TextRun{};
                cur_.font = span.font;
                cur_.wmode = wmode;
                cur_.a = lin.a, cur_.b = lin.b, cur_.c = lin.c, cur_.d = lin.d;
                cur_.dir = dir;
                cur_.normal = Vec{-dir.y, dir.x};
                cur_.start = origin;
                cur_.em = em;
                cur_.run.x = origin.x;
                cur_.run.y = origin.y;
                cur_.run.transform = {lin.a, lin.b, lin.c, lin.d, origin.x, origin.y};
                cur_.run.fontName = font_name(span.font);
            }
            double step = std::fabs(advance(advances, span.font, item.gid, wmode)) * scale;
            if (item.ucs >= 0) {
                if (item.ucs < 0x80)
                    cur_.run.str.push_back(static_cast<char>(item.ucs));
                else
                    append_utf8(cur_.run.str, item.ucs);
                if (glyph_boxes_) cur_.run.glyphs.push_back(cell(origin, dir, step, up, down));
            }
            cur_.end = Vec{origin.x + dir.x * step, origin.y + dir.y * step};
        }
    }

    void close() {
        if (!cur_.open) return;
        cur_.open = false;
        if (cur_.run.str.empty()) return;
        double length = std::max(0.0, dot(minus(cur_.end, cur_.start), cur_.dir));
        if (cur_.wmode == 0) {
            cur_.run.width = length;
            cur_.run.height = cur_.em;
        } else {
            cur_.run.width = cur_.em;
            cur_.run.height = length;
        }
        done_.push_back(Done{std::move(cur_.run), cur_.dir, cur_.start, cur_.end, cur_.em > 0 ? cur_.em : 1});
    }

    fz_context* ctx_;
    bool glyph_boxes_;
    std::unordered_set<const fz_text*> seen_;
    std::vector<const fz_text*> kept_;
    std::unordered_map<const fz_font*, std::vector<float>> hadvances_, vadvances_;
    std::unordered_map<const fz_font*, std::string> names_;
    Building cur_;
    std::vector<Done> done_;
};

struct RunDevice {
    fz_device super;
    RunCollector* collector;
};

// Device callbacks run inside MuPDF's fz_try: nothing C++ may unwind out of them, and the
// fz_throw below happens with no live C++ object in this frame.
void take_text(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm) {
    if (!reinterpret_cast<RunDevice*>(dev)->collector->take(text, ctm)) fz_throw(ctx, FZ_ERROR_MEMORY, "out of memory");
}

}  // namespace

std::vector<TextRun> text_runs(const PdfPage& page, RunDetail detail) {
    // Lives in this frame, above the one MuPDF's longjmp lands in: never skipped.
    RunCollector collector(page.document().context(), detail == RunDetail::GlyphBoxes);
    // Every text, painted, clipping or invisible, in PDF user space (rotation, y flip and media
    // box origin undone).
    run_page_contents<RunDevice>(page, PageSpace::User, [&collector](RunDevice& rd) {
        rd.collector = &collector;
        route_painted_text<take_text>(rd.super);
        route_clipping_text<take_text>(rd.super);
        rd.super.ignore_text = take_text;
    });
    return collector.finish();
}

namespace {

// The lower left corner of the page's shown box in user space; (0, 0) when MuPDF cannot say.
Vec shown_box_origin(const PdfPage& page) noexcept {
    fz_context* ctx = page.document().context();
    fz_rect box = fz_empty_rect;
    fz_var(box);
    fz_try(ctx) {
        if (pdf_page* pp = pdf_page_from_fz_page(ctx, page.handle())) {
            fz_matrix ctm;
            pdf_page_transform(ctx, pp, &box, &ctm);
        }
    }
    fz_catch(ctx) { box = fz_empty_rect; }
    if (fz_is_empty_rect(box)) return {};
    return {box.x0, box.y0};
}

}  // namespace

std::vector<TextRun> view_text_runs(const PdfPage& page, RunDetail detail) {
    std::vector<TextRun> runs = text_runs(page, detail);
    const Vec o = shown_box_origin(page);
    if (o.x == 0 && o.y == 0) return runs;
    for (auto& run : runs) {
        run.x -= o.x, run.y -= o.y;
        run.transform[4] -= o.x, run.transform[5] -= o.y;
        for (auto& g : run.glyphs)
            for (std::size_t i = 0; i + 1 < g.quad.size(); i += 2) g.quad[i] -= o.x, g.quad[i + 1] -= o.y;
    }
    return runs;
}

void to_json(nlohmann::json& j, const TextRun& run) {
    j = {{"str", run.str},       {"x", run.x},
         {"y", run.y},           {"width", run.width},
         {"height", run.height}, {"fontName", run.fontName},
         {"transform", run.transform}, {"hasEOL", run.hasEOL}};
}

}  // namespace kelvra::pdf
