#include "editing/redaction_text.h"

#include <mupdf/fitz.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <unordered_map>

#include "core/user_error.h"
#include "core/utf8.h"
#include "pdf/mupdf_handles.h"
#include "pdf/page_device.h"

// Which glyphs a redacted page keeps (docs/architecture.md, "Editing").
//
// Glyphs are read one by one from the page's text objects with their outline bounds, so the box
// test follows the ink whatever the writing direction, rotation or font kind (Type3 glyphs may
// draw far from their advance). Whether a glyph was shown is decided by drawing the page once
// more, without anti-aliasing, into a picture of glyph numbers: each content glyph paints its
// number (ids from 1, as 24-bit RGB), everything opaque paints 0 over what it covers, translucent
// paint is left out. A glyph whose number survives somewhere was visible; one that was covered,
// clipped, cropped away or drawn only into a soft mask was not.

namespace kelvra::editing {

namespace {

// Thresholds in ems for joining glyphs into pieces, the same as the text runs' (docs/
// architecture.md, "PDF text runs").
constexpr double kLineShift = 0.5;  // baseline moved this far across the direction: a new line
constexpr double kBackStep = 0.5;   // moved back this far along it: a new piece
constexpr double kWordGap = 0.15;   // a wider gap without a space glyph reads as a space
constexpr double kColumnGap = 1.5;  // a wider gap starts a new piece
// A glyph that draws nothing (a space) stands for its advance, this far below and above the
// baseline.
constexpr double kBlankDescent = 0.2, kBlankAscent = 0.8;
constexpr int kMaxGlyphs = (1 << 24) - 1;  // ids are 24-bit colours; 0 means "no glyph"

// Where a glyph is (trivially destructible: it is filled in MuPDF's frames).
struct Placement {
    double x = 0, y = 0;     // origin, displayed page
    double dx = 1, dy = 0;   // advance direction
    double advance = 0;      // points
    double size = 0;         // em, points
    fz_matrix lin{};         // linear part of the glyph's matrix: glyphs of one piece share it
    fz_rect bounds{};        // outline bounds; the advance cell when the glyph draws nothing
    bool by_bounds = false;  // drawn as its bounds on the id picture (no outline, or a Type3 glyph)
};

struct Glyph : Placement {
    std::string utf8;
    bool shown = false;
};

// The glyphs met so far; every call is noexcept and reports running out of memory as false,
// so MuPDF's device callbacks can throw in their own way.
class Glyphs {
public:
    // The id of the first glyph of `text`, and whether it is new (a text object painted in two
    // ways, fill and clip, reaches the device twice and is counted once). A new text is held
    // (fz_keep_text) until `release`, so a later one cannot reuse its address.
    bool begin(fz_context* ctx, const fz_text* text, int* first, bool* fresh) noexcept {
        try {
            held_.reserve(held_.size() + 1);
            auto [it, inserted] = firsts_.emplace(text, static_cast<int>(list.size()));
            *first = it->second;
            *fresh = inserted;
            if (inserted) held_.push_back(fz_keep_text(ctx, text));
            return true;
        } catch (...) {
            return false;
        }
    }
    void release(fz_context* ctx) noexcept {
        for (const fz_text* t : held_) fz_drop_text(ctx, t);
        held_.clear();
    }
    bool add(const Placement& p, int ucs) noexcept {
        try {
            if (static_cast<int>(list.size()) >= kMaxGlyphs) {  // the rest is never shown
                full_ = true;
                return true;
            }
            list.push_back(Glyph{p, {}, false});
            return ucs == 0 || append(ucs);
        } catch (...) {
            return false;
        }
    }
    // A further character of the last glyph (ligatures).
    bool append(int ucs) noexcept {
        try {
            if (!list.empty() && !full_) core::append_utf8(list.back().utf8, ucs < 0 ? char32_t{0xFFFD} : static_cast<char32_t>(ucs));
            return true;
        } catch (...) {
            return false;
        }
    }
    std::vector<Glyph> list;

private:
    std::unordered_map<const fz_text*, int> firsts_;
    std::vector<const fz_text*> held_;
    bool full_ = false;
};

// What a clip pushed on the id picture stands for, so pop_clip can finish it.
enum class ClipKind : char { Plain, Text, SoftMask };

struct IdDevice {
    fz_device super;
    fz_device* target;  // draws on the id picture
    Glyphs* glyphs;
    bool content;       // page content (its text gets ids) or annotations (their text only covers)
    int mask_depth;     // inside a soft mask's definition nothing is drawn
    int translucent;    // inside translucent groups or soft masks paint does not cover
    // Clip stack (parallel): kind, and for text clips the text and matrix to paint at the pop.
    std::vector<ClipKind>* clips;
    std::vector<std::pair<const fz_text*, fz_matrix>>* clip_texts;
    std::vector<bool>* groups;  // translucency of each open group
};

IdDevice* id_device(fz_device* dev) { return reinterpret_cast<IdDevice*>(dev); }

bool is_space(const std::string& utf8) { return !utf8.empty() && utf8.find_first_not_of(" \t") == std::string::npos; }

const float kCover[3] = {0, 0, 0};

// The draw device turns a colour component into a byte by truncating c × 255: half a step more
// lands each byte exactly.
void id_colour(int id, float rgb[3]) {
    rgb[0] = (static_cast<float>((id >> 16) & 255) + 0.5f) / 255.f;
    rgb[1] = (static_cast<float>((id >> 8) & 255) + 0.5f) / 255.f;
    rgb[2] = (static_cast<float>(id & 255) + 0.5f) / 255.f;
}

bool covers(const IdDevice* d, float alpha) { return d->mask_depth == 0 && d->translucent == 0 && alpha >= 1; }

void out_of_memory(fz_context* ctx) { fz_throw(ctx, FZ_ERROR_MEMORY, "out of memory"); }

// --- MuPDF side: C calls only from here to the device table. ---

// Reads the glyphs of a new text object.
void read_glyphs(fz_context* ctx, Glyphs* glyphs, const fz_text* text, fz_matrix ctm) {
    for (const fz_text_span* span = text->head; span; span = span->next) {
        const fz_matrix lin = fz_concat(fz_make_matrix(span->trm.a, span->trm.b, span->trm.c, span->trm.d, 0, 0),
                                        fz_make_matrix(ctm.a, ctm.b, ctm.c, ctm.d, 0, 0));
        const int wmode = span->wmode;
        const double scale = wmode ? std::hypot(lin.c, lin.d) : std::hypot(lin.a, lin.b);
        const double em = wmode ? std::hypot(lin.a, lin.b) : std::hypot(lin.c, lin.d);
        double dx = wmode ? -lin.c : lin.a, dy = wmode ? -lin.d : lin.b;
        if (scale > 0) dx /= scale, dy /= scale;
        else dx = 1, dy = 0;
        for (int i = 0; i < span->len; ++i) {
            const fz_text_item& item = span->items[i];
            if (item.gid < 0) {
                if (!glyphs->append(item.ucs)) out_of_memory(ctx);
                continue;
            }
            Placement g;
            const fz_point at = fz_transform_point(fz_make_point(item.x, item.y), ctm);
            g.x = at.x, g.y = at.y, g.dx = dx, g.dy = dy, g.size = em, g.lin = lin;
            g.advance = std::fabs(fz_advance_glyph(ctx, span->font, item.gid, wmode)) * scale;
            fz_matrix trm = span->trm;
            trm.e = item.x, trm.f = item.y;
            g.bounds = fz_bound_glyph(ctx, span->font, item.gid, fz_concat(trm, ctm));
            const bool blank = fz_is_empty_rect(g.bounds) || fz_is_infinite_rect(g.bounds);
            g.by_bounds = blank || fz_font_t3_procs(ctx, span->font) != nullptr;
            if (blank) {  // a space, or a font without outlines (OCR layers): the advance cell
                const double nx = dy, ny = -dx;  // towards the glyph's top on the displayed page
                const double x0 = g.x - nx * kBlankDescent * em, y0 = g.y - ny * kBlankDescent * em;
                const double x1 = x0 + dx * g.advance + nx * (kBlankAscent + kBlankDescent) * em;
                const double y1 = y0 + dy * g.advance + ny * (kBlankAscent + kBlankDescent) * em;
                g.bounds = fz_make_rect(static_cast<float>(std::min(x0, x1)), static_cast<float>(std::min(y0, y1)),
                                        static_cast<float>(std::max(x0, x1)), static_cast<float>(std::max(y0, y1)));
            }
            if (!glyphs->add(g, item.ucs)) out_of_memory(ctx);
        }
    }
}

// Paints every glyph of `text` in the colour of its id (the text's first glyph is `first`), or
// with `first` < 0 as cover. A glyph without an outline, or of a Type3 font (whose glyphs may
// paint in colours of their own), is painted as its bounds.
void paint_text(fz_context* ctx, IdDevice* d, const fz_text* text, fz_matrix ctm, int first) {
    int id = first;
    fz_text* one = nullptr;
    fz_path* box = nullptr;
    fz_var(id);
    fz_var(one);
    fz_var(box);
    fz_try(ctx) {
        for (const fz_text_span* span = text->head; span; span = span->next)
            for (int i = 0; i < span->len; ++i) {
                const fz_text_item& item = span->items[i];
                if (item.gid < 0) continue;
                float rgb[3] = {0, 0, 0};
                fz_matrix trm = span->trm;
                trm.e = item.x, trm.f = item.y;
                fz_rect bounds = fz_empty_rect;
                if (first >= 0) {
                    if (id >= static_cast<int>(d->glyphs->list.size())) break;  // past the id limit
                    const Glyph& g = d->glyphs->list[static_cast<std::size_t>(id)];
                    id_colour(++id, rgb);  // glyph n has colour n + 1
                    if (is_space(g.utf8)) continue;  // its cell would hide the edges of its neighbours
                    if (g.by_bounds) bounds = g.bounds;
                } else if (fz_font_t3_procs(ctx, span->font)) {
                    bounds = fz_bound_glyph(ctx, span->font, item.gid, fz_concat(trm, ctm));
                }
                if (!fz_is_empty_rect(bounds) && !fz_is_infinite_rect(bounds)) {
                    box = fz_new_path(ctx);
                    fz_rectto(ctx, box, bounds.x0, bounds.y0, bounds.x1, bounds.y1);
                    fz_fill_path(ctx, d->target, box, 0, fz_identity, fz_device_rgb(ctx), rgb, 1, fz_default_color_params);
                    fz_drop_path(ctx, box);
                    box = nullptr;
                    continue;
                }
                one = fz_new_text(ctx);
                fz_show_glyph(ctx, one, span->font, trm, item.gid, item.ucs, span->wmode, span->bidi_level,
                              static_cast<fz_bidi_direction>(span->markup_dir), static_cast<fz_text_language>(span->language));
                fz_fill_text(ctx, d->target, one, ctm, fz_device_rgb(ctx), rgb, 1, fz_default_color_params);
                fz_drop_text(ctx, one);
                one = nullptr;
            }
    }
    fz_always(ctx) {
        fz_drop_text(ctx, one);
        fz_drop_path(ctx, box);
    }
    fz_catch(ctx) { fz_rethrow(ctx); }
}

// A text object reaches the device: its glyphs are read the first time; returns the first id.
int see_text(fz_context* ctx, IdDevice* d, const fz_text* text, fz_matrix ctm) {
    int first = 0;
    bool fresh = false;
    if (!d->glyphs->begin(ctx, text, &first, &fresh)) out_of_memory(ctx);
    if (fresh) read_glyphs(ctx, d->glyphs, text, ctm);
    return first;
}

void shown_text(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm) {
    IdDevice* d = id_device(dev);
    if (d->mask_depth > 0) return;
    paint_text(ctx, d, text, ctm, d->content ? see_text(ctx, d, text, ctm) : -1);
}

// Invisible text (render mode 3, as OCR layers draw) stands for what it is drawn over: it counts
// as shown where it is not covered, like painted text.
void on_ignore_text(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm) {
    IdDevice* d = id_device(dev);
    if (d->content) shown_text(ctx, dev, text, ctm);
}

bool push_clip(IdDevice* d, ClipKind kind, const fz_text* text, fz_matrix ctm) noexcept {
    try {
        d->clips->push_back(kind);
        d->clip_texts->push_back({text, ctm});
        return true;
    } catch (...) {
        return false;
    }
}

// Text used as a clip shows through what is painted inside it; its ids go on at the pop.
void clip_with_text(fz_context* ctx, fz_device* dev, const fz_text* text, const fz_stroke_state* stroke, fz_matrix ctm,
                    fz_rect scissor) {
    IdDevice* d = id_device(dev);
    if (d->mask_depth > 0) return;
    if (d->content) see_text(ctx, d, text, ctm);
    if (stroke)
        fz_clip_stroke_text(ctx, d->target, text, stroke, ctm, scissor);
    else
        fz_clip_text(ctx, d->target, text, ctm, scissor);
    if (!push_clip(d, ClipKind::Text, fz_keep_text(ctx, text), ctm)) {
        fz_drop_text(ctx, text);
        out_of_memory(ctx);
    }
}
void on_clip_text(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm, fz_rect scissor) {
    clip_with_text(ctx, dev, text, nullptr, ctm, scissor);
}
void on_clip_stroke_text(fz_context* ctx, fz_device* dev, const fz_text* text, const fz_stroke_state* stroke, fz_matrix ctm,
                         fz_rect scissor) {
    clip_with_text(ctx, dev, text, stroke, ctm, scissor);
}

void plain_clip(fz_context* ctx, IdDevice* d) {
    if (!push_clip(d, ClipKind::Plain, nullptr, fz_identity)) out_of_memory(ctx);
}
void on_clip_path(fz_context* ctx, fz_device* dev, const fz_path* path, int even_odd, fz_matrix ctm, fz_rect scissor) {
    IdDevice* d = id_device(dev);
    if (d->mask_depth > 0) return;
    fz_clip_path(ctx, d->target, path, even_odd, ctm, scissor);
    plain_clip(ctx, d);
}
void on_clip_stroke_path(fz_context* ctx, fz_device* dev, const fz_path* path, const fz_stroke_state* stroke, fz_matrix ctm,
                         fz_rect scissor) {
    IdDevice* d = id_device(dev);
    if (d->mask_depth > 0) return;
    fz_clip_stroke_path(ctx, d->target, path, stroke, ctm, scissor);
    plain_clip(ctx, d);
}
void on_clip_image_mask(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, fz_rect scissor) {
    IdDevice* d = id_device(dev);
    if (d->mask_depth > 0) return;
    fz_clip_image_mask(ctx, d->target, image, ctm, scissor);
    plain_clip(ctx, d);
}

void on_pop_clip(fz_context* ctx, fz_device* dev) {
    IdDevice* d = id_device(dev);
    if (d->mask_depth > 0 || d->clips->empty()) return;
    const ClipKind kind = d->clips->back();
    const auto [text, ctm] = d->clip_texts->back();
    d->clips->pop_back();
    d->clip_texts->pop_back();
    if (kind == ClipKind::SoftMask) {
        --d->translucent;
        return;
    }
    fz_pop_clip(ctx, d->target);
    if (kind != ClipKind::Text) return;
    fz_try(ctx) {
        paint_text(ctx, d, text, ctm, d->content ? see_text(ctx, d, text, ctm) : -1);
    }
    fz_always(ctx) { fz_drop_text(ctx, text); }
    fz_catch(ctx) { fz_rethrow(ctx); }
}

void on_fill_path(fz_context* ctx, fz_device* dev, const fz_path* path, int even_odd, fz_matrix ctm, fz_colorspace*,
                  const float*, float alpha, fz_color_params) {
    IdDevice* d = id_device(dev);
    if (covers(d, alpha)) fz_fill_path(ctx, d->target, path, even_odd, ctm, fz_device_rgb(ctx), kCover, 1, fz_default_color_params);
}
void on_stroke_path(fz_context* ctx, fz_device* dev, const fz_path* path, const fz_stroke_state* stroke, fz_matrix ctm,
                    fz_colorspace*, const float*, float alpha, fz_color_params) {
    IdDevice* d = id_device(dev);
    if (covers(d, alpha)) fz_stroke_path(ctx, d->target, path, stroke, ctm, fz_device_rgb(ctx), kCover, 1, fz_default_color_params);
}

void cover_rect(fz_context* ctx, IdDevice* d, fz_rect r, fz_matrix ctm) {
    fz_path* path = fz_new_path(ctx);
    fz_try(ctx) {
        fz_rectto(ctx, path, r.x0, r.y0, r.x1, r.y1);
        fz_fill_path(ctx, d->target, path, 0, ctm, fz_device_rgb(ctx), kCover, 1, fz_default_color_params);
    }
    fz_always(ctx) { fz_drop_path(ctx, path); }
    fz_catch(ctx) { fz_rethrow(ctx); }
}
void on_fill_shade(fz_context* ctx, fz_device* dev, fz_shade* shade, fz_matrix ctm, float alpha, fz_color_params) {
    IdDevice* d = id_device(dev);
    if (covers(d, alpha)) cover_rect(ctx, d, fz_bound_shade(ctx, shade, ctm), fz_identity);
}
void on_fill_image(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, float alpha, fz_color_params) {
    IdDevice* d = id_device(dev);
    // Images with a mask, a colour key or an alpha channel may let text through.
    const bool opaque = !image->mask && !image->use_colorkey &&
                        !(image->colorspace && image->n > fz_colorspace_n(ctx, image->colorspace));
    if (opaque && covers(d, alpha)) cover_rect(ctx, d, fz_unit_rect, ctm);
}
void on_fill_image_mask(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, fz_colorspace*, const float*,
                        float alpha, fz_color_params) {
    IdDevice* d = id_device(dev);
    if (covers(d, alpha)) fz_fill_image_mask(ctx, d->target, image, ctm, fz_device_rgb(ctx), kCover, 1, fz_default_color_params);
}

void on_begin_mask(fz_context*, fz_device* dev, fz_rect, int, fz_colorspace*, const float*, fz_color_params) {
    ++id_device(dev)->mask_depth;
}
// The mask now acts as a clip until its pop: what is drawn under it may show through.
void on_end_mask(fz_context* ctx, fz_device* dev) {
    IdDevice* d = id_device(dev);
    if (--d->mask_depth > 0) return;
    if (!push_clip(d, ClipKind::SoftMask, nullptr, fz_identity)) out_of_memory(ctx);
    ++d->translucent;
}

bool push_group(IdDevice* d, bool translucent) noexcept {
    try {
        d->groups->push_back(translucent);
        return true;
    } catch (...) {
        return false;
    }
}
void on_begin_group(fz_context* ctx, fz_device* dev, fz_rect, fz_colorspace*, int, int, int blendmode, float alpha) {
    IdDevice* d = id_device(dev);
    if (d->mask_depth > 0) return;
    const bool translucent = alpha < 1 || blendmode != FZ_BLEND_NORMAL;
    if (!push_group(d, translucent)) out_of_memory(ctx);
    if (translucent) ++d->translucent;
}
void on_end_group(fz_context*, fz_device* dev) {
    IdDevice* d = id_device(dev);
    if (d->mask_depth > 0 || d->groups->empty()) return;
    if (d->groups->back()) --d->translucent;
    d->groups->pop_back();
}

int on_begin_tile(fz_context* ctx, fz_device* dev, fz_rect area, fz_rect view, float xstep, float ystep, fz_matrix ctm, int id) {
    IdDevice* d = id_device(dev);
    if (d->mask_depth > 0) return 0;
    return fz_begin_tile_id(ctx, d->target, area, view, xstep, ystep, ctm, id);
}
void on_end_tile(fz_context* ctx, fz_device* dev) {
    IdDevice* d = id_device(dev);
    if (d->mask_depth == 0) fz_end_tile(ctx, d->target);
}

struct IdRun {
    fz_page* page;
    fz_pixmap* pix;
    Glyphs* glyphs;
    std::vector<ClipKind>* clips;
    std::vector<std::pair<const fz_text*, fz_matrix>>* clip_texts;
    std::vector<bool>* groups;
    float scale;
};

// Draws the id picture. MuPDF calls only; false when MuPDF failed.
bool draw_ids(fz_context* ctx, const IdRun& run) noexcept {
    fz_device* target = nullptr;
    fz_device* dev = nullptr;
    bool failed = false;
    const int text_aa = fz_text_aa_level(ctx), graphics_aa = fz_graphics_aa_level(ctx);
    fz_var(target);
    fz_var(dev);
    fz_try(ctx) {
        fz_set_aa_level(ctx, 0);  // exact colours: an edge pixel belongs to one glyph
        target = fz_new_draw_device(ctx, fz_scale(run.scale, run.scale), run.pix);
        IdDevice* d = fz_new_derived_device(ctx, IdDevice);
        dev = &d->super;
        d->target = target;
        d->glyphs = run.glyphs;
        d->content = true;
        d->clips = run.clips;
        d->clip_texts = run.clip_texts;
        d->groups = run.groups;
        dev->fill_path = on_fill_path;
        dev->stroke_path = on_stroke_path;
        dev->clip_path = on_clip_path;
        dev->clip_stroke_path = on_clip_stroke_path;
        pdf::route_painted_text<shown_text>(*dev);
        dev->clip_text = on_clip_text;
        dev->clip_stroke_text = on_clip_stroke_text;
        dev->ignore_text = on_ignore_text;
        dev->fill_shade = on_fill_shade;
        dev->fill_image = on_fill_image;
        dev->fill_image_mask = on_fill_image_mask;
        dev->clip_image_mask = on_clip_image_mask;
        dev->pop_clip = on_pop_clip;
        dev->begin_mask = on_begin_mask;
        dev->end_mask = on_end_mask;
        dev->begin_group = on_begin_group;
        dev->end_group = on_end_group;
        dev->begin_tile = on_begin_tile;
        dev->end_tile = on_end_tile;
        fz_run_page_contents(ctx, run.page, dev, fz_identity, nullptr);
        d->content = false;  // annotations are drawn over the content and hide what they cover
        fz_run_page_annots(ctx, run.page, dev, fz_identity, nullptr);
        fz_run_page_widgets(ctx, run.page, dev, fz_identity, nullptr);
        fz_close_device(ctx, dev);
        fz_close_device(ctx, target);
    }
    fz_always(ctx) {
        fz_drop_device(ctx, dev);
        fz_drop_device(ctx, target);
        fz_set_text_aa_level(ctx, text_aa);
        fz_set_graphics_aa_level(ctx, graphics_aa);
    }
    fz_catch(ctx) { failed = true; }
    return !failed;
}

// --- C++ side ---


// Marks the glyphs whose id is in the picture.
void mark_shown(fz_context* ctx, fz_pixmap* pix, std::vector<Glyph>& glyphs) {
    const unsigned char* samples = fz_pixmap_samples(ctx, pix);
    const int w = fz_pixmap_width(ctx, pix), h = fz_pixmap_height(ctx, pix);
    const std::ptrdiff_t stride = fz_pixmap_stride(ctx, pix);
    const int n = fz_pixmap_components(ctx, pix);
    for (int y = 0; y < h; ++y) {
        const unsigned char* p = samples + y * stride;
        for (int x = 0; x < w; ++x, p += n) {
            const int id = (p[0] << 16) | (p[1] << 8) | p[2];
            if (id > 0 && id <= static_cast<int>(glyphs.size())) glyphs[static_cast<std::size_t>(id - 1)].shown = true;
        }
    }
}

// The id picture of the displayed page, cleared to 0 (no glyph); null when MuPDF failed.
fz_pixmap* new_id_picture(fz_context* ctx, fz_page* page, float scale) noexcept {
    fz_pixmap* pix = nullptr;
    fz_var(pix);
    fz_try(ctx) {
        const fz_irect area = fz_round_rect(fz_transform_rect(fz_bound_page(ctx, page), fz_scale(scale, scale)));
        pix = fz_new_pixmap_with_bbox(ctx, fz_device_rgb(ctx), area, nullptr, 0);
        fz_clear_pixmap(ctx, pix);
    }
    fz_catch(ctx) {
        fz_drop_pixmap(ctx, pix);
        pix = nullptr;
    }
    return pix;
}

std::vector<Glyph> page_glyphs(fz_context* ctx, fz_page* page, int page_number, double scale) {
    const float s = static_cast<float>(scale);
    pdf::MupdfPtr<fz_pixmap> pix = pdf::owned(ctx, new_id_picture(ctx, page, s));
    if (!pix) throw UserError("Failed to read page " + std::to_string(page_number));
    Glyphs glyphs;
    std::vector<ClipKind> clips;
    std::vector<std::pair<const fz_text*, fz_matrix>> clip_texts;
    std::vector<bool> groups;
    const bool drawn = draw_ids(ctx, IdRun{page, pix.get(), &glyphs, &clips, &clip_texts, &groups, s});
    for (const auto& [text, _] : clip_texts) fz_drop_text(ctx, text);  // clips a failure left open
    glyphs.release(ctx);
    if (!drawn) throw UserError("Failed to read page " + std::to_string(page_number));
    mark_shown(ctx, pix.get(), glyphs.list);
    return std::move(glyphs.list);
}

bool meets(const fz_rect& a, const ShownRect& b) {
    if (b.centres_only) {
        const double cx = (a.x0 + a.x1) / 2, cy = (a.y0 + a.y1) / 2;
        return cx >= b.x0 && cx <= b.x1 && cy >= b.y0 && cy <= b.y1;
    }
    return a.x0 <= b.x1 && a.x1 >= b.x0 && a.y0 <= b.y1 && a.y1 >= b.y0;
}

// Joins kept glyphs that continue one another into pieces of text.
class Pieces {
public:
    void add(const Glyph& g) {
        const bool space = is_space(g.utf8);
        if (open_ && !continues(g)) close();
        if (!open_) {
            if (space) return;  // a piece starts with a character
            open_ = true;
            cur_ = ShownText{{}, g.x, g.y, g.dx, g.dy, g.size, 0};
            lin_ = g.lin;
        } else {
            const double along = (g.x - end_x_) * cur_.dx + (g.y - end_y_) * cur_.dy;
            if (along > kWordGap * cur_.size && !space && !cur_.utf8.empty() && cur_.utf8.back() != ' ') cur_.utf8 += ' ';
        }
        if (space) {
            if (cur_.utf8.back() != ' ') cur_.utf8 += ' ';
        } else {
            cur_.utf8 += g.utf8;
        }
        end_x_ = g.x + g.dx * g.advance;
        end_y_ = g.y + g.dy * g.advance;
        // To the end of the last character, not of trailing spaces.
        if (!space) cur_.length = (end_x_ - cur_.x) * cur_.dx + (end_y_ - cur_.y) * cur_.dy;
    }
    void close() {
        if (!open_) return;
        open_ = false;
        while (!cur_.utf8.empty() && cur_.utf8.back() == ' ') cur_.utf8.pop_back();
        if (!cur_.utf8.empty()) done.push_back(std::move(cur_));
    }
    std::vector<ShownText> done;

private:
    bool continues(const Glyph& g) const {
        const double e = cur_.size > 0 ? cur_.size : 1, tol = 1e-3 * e;
        if (std::fabs(g.lin.a - lin_.a) > tol || std::fabs(g.lin.b - lin_.b) > tol || std::fabs(g.lin.c - lin_.c) > tol ||
            std::fabs(g.lin.d - lin_.d) > tol)
            return false;
        const double along = (g.x - end_x_) * cur_.dx + (g.y - end_y_) * cur_.dy;
        const double across = -(g.x - end_x_) * cur_.dy + (g.y - end_y_) * cur_.dx;
        return std::fabs(across) <= kLineShift * e && along >= -kBackStep * e && along <= kColumnGap * e;
    }

    bool open_ = false;
    ShownText cur_;
    fz_matrix lin_{};
    double end_x_ = 0, end_y_ = 0;
};

}  // namespace

std::vector<ShownText> kept_text(fz_context* ctx, fz_page* page, int page_number, const std::vector<ShownRect>& boxes,
                                 double scale) {
    Pieces pieces;
    for (const Glyph& g : page_glyphs(ctx, page, page_number, scale)) {
        const bool redacted = std::any_of(boxes.begin(), boxes.end(), [&](const ShownRect& b) { return meets(g.bounds, b); });
        // A space is never seen and may join what was.
        if (redacted || !(g.shown || is_space(g.utf8)))
            pieces.close();
        else
            pieces.add(g);
    }
    pieces.close();
    return std::move(pieces.done);
}

}  // namespace kelvra::editing
