/*
 * Draws watermarks, images, sticky notes, freehand paths and replacement text on PDF pages by
 * composing content-stream operators as strings. A drawing call loads its own EditDocument,
 * creates a DocumentResources for fonts, images and opacity states, adds operators to a page's
 * ops(), commits the page and returns the saved bytes. The resources and page writers live in an
 * inner block, so they are destroyed before save() runs. Notes, paths and text regions go through
 * Overlays, which gives all shapes of one page a single writer; the watermark, image and text
 * annotation calls use a PageWriter directly.
 */
#include "editing/drawing.h"

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>

#include "core/user_error.h"
#include "core/utf8.h"
#include "editing/edit_document.h"
#include "pdf/page_writer.h"

namespace kelvra::editing {

using pdf::CustomFont;
using pdf::DocumentResources;
using pdf::ImageObject;
using pdf::PageWriter;
using pdf::pdf_hex;
using pdf::pdf_num;
using pdf::StandardFont;

namespace {

// For calls with a single target page, where a bad index must fail. Batch calls and the watermark
// test page_exists instead and skip the entry.
void check_page(const EditDocument& doc, int index) {
    if (index < 0 || index >= doc.page_count()) throw UserError("Invalid page index: " + std::to_string(index));
}

bool page_exists(const EditDocument& doc, int index) { return index >= 0 && index < doc.page_count(); }

// NaN and both infinities become 1, since clamp would let NaN through into the operators. Finite
// values are clamped: 1.7 gives 1 and -0.2 gives 0.
double unit(double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 1.0; }

// `op` is "rg" to set the fill colour or "RG" to set the stroke colour.
std::string rgb_op(const Rgb& c, const char* op) {
    return pdf_num(unit(c.r)) + ' ' + pdf_num(unit(c.g)) + ' ' + pdf_num(unit(c.b)) + ' ' + op + '\n';
}

// One line of text with its baseline origin at (x, y), rotated `degrees` counter-clockwise about it.
std::string text_op(const std::string& font, double size, double x, double y, const std::string& shown,
                    double degrees = 0) {
    // The Tm operands are cos, sin, -sin, cos, x, y. At 0 degrees that is 1 0 0 1 x y; at 90
    // degrees it is 0 1 -1 0 x y and the line runs upwards. `shown` must already be in the
    // encoding of `font`: WinAnsi bytes for a standard font, glyph ids for a custom one.
    const double rad = degrees * std::numbers::pi / 180.0;
    const double c = std::cos(rad), s = std::sin(rad);
    return "BT /" + font + ' ' + pdf_num(size) + " Tf " + pdf_num(c) + ' ' + pdf_num(s) + ' ' + pdf_num(-s) + ' ' +
           pdf_num(c) + ' ' + pdf_num(x) + ' ' + pdf_num(y) + " Tm " + pdf_hex(shown) + " Tj ET\n";
}

// Overlays of the pages one call draws on, committed together.
class Overlays {
public:
    // Only pointers are kept, so both arguments must outlive this object.
    Overlays(DocumentResources& res, const EditDocument& doc) : res_(&res), doc_(&doc) {}
    PageWriter& page(int index) {
        // The writer is made on the first request for a page and reused afterwards. The reference
        // returned stays valid while other pages are added, because std::map does not move its
        // elements. The index must have been checked by the caller.
        auto it = pages_.find(index);
        if (it == pages_.end()) it = pages_.emplace(index, PageWriter(*res_, doc_->page_object(index))).first;
        return it->second;
    }
    void commit() {
        // Runs in ascending page order, whatever order the pages were drawn in. Pages that were
        // never requested are not touched.
        for (auto& [_, p] : pages_) p.commit();
    }

private:
    DocumentResources* res_;
    const EditDocument* doc_;
    std::map<int, PageWriter> pages_;
};

// ---- notes and paths ----

struct NoteColors {
    Rgb fill, border;
};

// The match is exact and case-sensitive, so "Pink" comes out yellow.
NoteColors note_colors(const std::string& name) {
    if (name == "pink") return {{0.97, 0.73, 0.82}, {0.93, 0.25, 0.48}};
    if (name == "blue") return {{0.56, 0.79, 0.98}, {0.26, 0.65, 0.96}};
    if (name == "green") return {{0.78, 0.9, 0.79}, {0.4, 0.73, 0.42}};
    return {{1, 0.96, 0.62}, {0.98, 0.75, 0.18}};  // yellow, also for names not in the table
}

constexpr double kNoteFontSize = 8;
constexpr double kNotePadding = 4;
// Baselines are 8 × 1.3 = 10.4 points apart.
constexpr double kNotePitch = kNoteFontSize * 1.3;

void draw_note(Overlays& overlays, DocumentResources& res, const StickyNote& n) {
    PageWriter& page = overlays.page(n.pageIndex);
    const NoteColors colors = note_colors(n.color);
    const double left = page.x0() + n.x;
    // Turns the top-based y into the lower edge in page space. With a media box from 0 to 792, a
    // note at y 100 and 80 high has its bottom at 792 - 100 - 80 = 612.
    const double bottom = page.y0() + page.height() - n.y - n.height;
    std::string& ops = page.ops();
    // The Q at the end drops the 0.9 opacity again, so it applies to the box and its border but
    // not to the text written below.
    ops += "q /" + page.state_name(res.opacity(0.9, 0.9)) + " gs " + rgb_op(colors.fill, "rg") + rgb_op(colors.border, "RG") +
           "1 w " + pdf_num(left) + ' ' + pdf_num(bottom) + ' ' + pdf_num(n.width) + ' ' + pdf_num(n.height) + " re B Q\n";
    // Leaves before a font is requested, so a note without text asks for none.
    if (n.text.empty()) return;
    const std::string font = page.font_name(res.standard_font(StandardFont::Helvetica));
    double baseline = bottom + n.height - kNotePadding - kNoteFontSize;
    std::string text_ops;
    for (const std::string& line : wrap_note_text(n.text, n.width)) {
        // Text that does not fit is cut off, not shrunk. In a note 80 high the baselines lie 68,
        // 57.6, 47.2, 36.8, 26.4, 16 and 5.6 above the bottom; the next would be at -4.8, so seven
        // lines are drawn. A note 16 high starts at exactly 4, which is not above the padding, and
        // shows no text.
        if (!(baseline > bottom + kNotePadding)) break;
        // Encoding happens line by line after the height test, so a character WinAnsi lacks fails
        // the call only if its line would be drawn.
        text_ops += text_op(font, kNoteFontSize, left + kNotePadding, baseline, core::encode_win_ansi(line));
        baseline -= kNotePitch;
    }
    if (!text_ops.empty()) ops += "q 0 g\n" + text_ops + "Q\n";
}

Rgb hex_color(const std::string& s) {
    std::string hex = !s.empty() && s[0] == '#' ? s.substr(1) : s;
    // Once this test has passed, stoi below sees two hex digits each time and cannot throw. The
    // cast is needed because isxdigit is undefined for negative char values.
    if (hex.size() != 6 || !std::all_of(hex.begin(), hex.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
        return {};
    // Reads the i-th pair of digits: "3366ff" gives 51/255 = 0.2, 102/255 = 0.4 and 255/255 = 1.
    const auto part = [&](int i) { return std::stoi(hex.substr(static_cast<std::size_t>(i) * 2, 2), nullptr, 16) / 255.0; };
    return {part(0), part(1), part(2)};
}

void draw_path(Overlays& overlays, const FreehandPath& p) {
    PageWriter& page = overlays.page(p.pageIndex);
    const double top = page.y0() + page.height();
    // A negative or NaN thickness becomes 0, which PDF draws as the thinnest line the device can
    // show. The round caps (1 J) also fill the joints, since each segment below is a subpath of
    // its own and has no line join with the next.
    std::string ops = "q " + rgb_op(hex_color(p.color), "RG") + pdf_num(std::max(0.0, p.thickness)) + " w 1 J\n";
    // Writing the bound as i + 1 avoids the unsigned wrap that size() - 1 would have on an empty
    // list. Three points give two segments, all painted by the single S at the end.
    for (std::size_t i = 0; i + 1 < p.points.size(); ++i) {
        const PathPoint& a = p.points[i];
        const PathPoint& b = p.points[i + 1];
        ops += pdf_num(page.x0() + a.x) + ' ' + pdf_num(top - a.y) + " m " + pdf_num(page.x0() + b.x) + ' ' +
               pdf_num(top - b.y) + " l\n";
    }
    page.ops() += ops + "S Q\n";
}

// ---- images ----

bool has_prefix(const Bytes& b, std::initializer_list<std::uint8_t> prefix) {
    // The size is compared first, so std::equal cannot read past the end of a short file.
    return b.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), b.begin());
}

bool is_png(const Bytes& b) { return has_prefix(b, {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}); }
bool is_jpeg(const Bytes& b) { return has_prefix(b, {0xFF, 0xD8, 0xFF}); }

// Whether the file runs to its end marker: MuPDF draws a cut-off image with its missing rows
// blank instead of failing, so a truncated upload would be stamped half empty without a word.
bool is_complete(const Bytes& b, ImageKind kind) {
    if (kind == ImageKind::Jpeg) {
        // Searches backwards because the marker of a whole file is at or near its end; bytes after
        // it are accepted.
        for (std::size_t i = b.size(); i-- > 3;)
            if (b[i - 1] == 0xFF && b[i] == 0xD9) return true;  // end of image
        return false;
    }
    // PNG chunks (length, type, data, CRC) after the 8-byte signature, up to IEND.
    std::size_t at = 8;
    // Twelve bytes are the length, type and CRC fields of a chunk without data. The subtraction
    // cannot wrap: place_image has already matched the 8-byte signature, and the length test below
    // keeps `at` within the file.
    while (b.size() - at >= 12) {
        // Big-endian. The top byte is widened first because shifting it by 24 as an int could
        // overflow.
        const std::uint64_t length = (std::uint64_t{b[at]} << 24) | (b[at + 1] << 16) | (b[at + 2] << 8) | b[at + 3];
        if (std::equal(b.begin() + static_cast<std::ptrdiff_t>(at + 4), b.begin() + static_cast<std::ptrdiff_t>(at + 8), "IEND"))
            return true;
        // A chunk that claims more data than the file still holds means the file was cut off.
        // Otherwise `at` moves to the next chunk: IHDR with its 13 data bytes takes it from 8 to
        // 33.
        if (length > b.size() - at - 12) return false;
        at += 12 + static_cast<std::size_t>(length);
    }
    return false;
}

// The image matrix that stretches the unit square over the box at (x, y), w × h on the page as
// shown (points from the top-left corner of its crop box, its /Rotate applied): the page's
// display transform undone, so the picture stands upright where it was placed on screen.
fz_matrix shown_box_matrix(fz_context* ctx, pdf_obj* page, double x, double y, double w, double h) {
    fz_rect shown_box{};
    fz_matrix to_shown = fz_identity;
    mupdf(ctx, [&](fz_context* c) { pdf_page_obj_transform(c, page, &shown_box, &to_shown); });
    // PDF images fill the unit square with their bottom row at y = 0, while shown coordinates run
    // downwards. The negative height therefore sends (0,0) to the box's lower left corner (x, y +
    // h) and (0,1) to its upper left (x, y).
    const fz_matrix unit_to_shown{static_cast<float>(w), 0, 0, static_cast<float>(-h), static_cast<float>(x),
                                  static_cast<float>(y + h)};
    // fz_concat applies its left matrix first: unit square to shown page, then back to page space.
    // On an unrotated 612 × 792 page, a 200 × 80 box at (50, 100) gives 200 0 0 80 50 612.
    return fz_concat(unit_to_shown, fz_invert_matrix(to_shown));
}

Bytes place_image(const Bytes& pdf, const Bytes& image, ImageKind kind, const ImagePlacement& at) {
    // Besides reporting a wrong file type before the PDF is loaded, this guarantees the signature
    // bytes that is_complete relies on.
    if (kind == ImageKind::Png ? !is_png(image) : !is_jpeg(image))
        throw UserError(kind == ImageKind::Png ? "The image is not a PNG file" : "The image is not a JPEG file");
    EditDocument doc = EditDocument::load(pdf);
    check_page(doc, at.pageIndex);
    {
        DocumentResources res(doc.ctx(), doc.doc());
        const char* damaged = kind == ImageKind::Png ? "The PNG image is damaged and cannot be read"
                                                     : "The JPEG image is damaged and cannot be read";
        if (!is_complete(image, kind)) throw UserError(damaged);
        ImageObject img;
        try {
            img = res.image(image);
        } catch (const UserError&) {
            // MuPDF's decoder message ("premature end of data in png image") says little to a user.
            throw UserError(damaged);
        }
        PageWriter page(res, doc.page_object(at.pageIndex));
        // Pixels count as points here, and each side falls back on its own: a 400 × 300 image
        // given only a width of 200 is drawn 200 × 300.
        const double w = at.width ? *at.width : img.width;
        const double h = at.height ? *at.height : img.height;
        const fz_matrix m = shown_box_matrix(doc.ctx(), doc.page_object(at.pageIndex), at.x, at.y, w, h);
        std::string ops = "q ";
        // Without an opacity no graphics state is set at all, which is how addSignature draws.
        if (at.opacity) {
            const double o = unit(*at.opacity);
            ops += '/' + page.state_name(res.opacity(o, o)) + " gs ";
        }
        // a to f is also the operand order of cm.
        for (float v : {m.a, m.b, m.c, m.d, m.e, m.f}) ops += pdf_num(v) + ' ';
        ops += "cm /" + page.image_name(img.ref) + " Do Q\n";
        page.ops() = ops;
        page.commit();
    }
    return doc.save();
}

// ---- text regions ----

StandardFont family_font(const std::string& family) {
    if (family == "Times-Roman") return StandardFont::TimesRoman;
    if (family == "Courier") return StandardFont::Courier;
    return StandardFont::Helvetica;
}

// A font of one text-region call: standard (WinAnsi bytes) or a font program (glyph ids).
struct RegionFont {
    // Set for a standard font, and then `custom` is unused; empty means `custom` holds the font.
    // shown_text picks the encoding by this.
    std::optional<StandardFont> standard;
    CustomFont custom;
    // The font object that page.font_name turns into a name, filled in for both kinds.
    pdf_obj* ref = nullptr;
};

// A custom font is keyed by its edit's page and position, not by its bytes. For the rest the key
// is the family name itself, which replace_regions also passes to family_font; unknown families
// get keys of their own but all map to Helvetica.
std::string region_font_key(const TextRegionEdit& e) {
    if (!e.customFontBytes.empty())
        return "custom-" + std::to_string(e.pageIndex) + '-' + pdf_num(e.x) + '-' + pdf_num(e.y);
    return e.fontFamily.empty() ? "Helvetica" : e.fontFamily;
}

// The string bytes that show `line` in `font`.
std::string shown_text(fz_context* ctx, const RegionFont& font, const std::string& line) {
    if (font.standard) return core::encode_win_ansi(line);
    // Identity-H: two bytes per glyph id.
    std::string out;
    for (char32_t c : core::decode_utf8(line)) {
        int gid = 0;
        fz_font* f = font.custom.font;
        // A character the font lacks yields glyph 0, the font's missing-glyph shape, so this
        // branch does not fail where the WinAnsi one would.
        mupdf(ctx, [&](fz_context* cx) { gid = fz_encode_character(cx, f, static_cast<int>(c)); });
        // High byte first: glyph 0x0124 is written as 01 24.
        out.push_back(static_cast<char>((gid >> 8) & 0xFF));
        out.push_back(static_cast<char>(gid & 0xFF));
    }
    return out;
}

// Empty lines are kept because they take up a line's height in the region. "a\r\nb\n" gives "a",
// "b" and "", and an empty text gives one empty line.
std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (;;) {
        std::size_t nl = text.find('\n', start);
        std::string line = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();  // CR LF line ends
        lines.push_back(std::move(line));
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    return lines;
}

// With `single` set, `edits` must hold at least one entry, a bad page index throws, and a region
// too low for its first line gets no text. Without it, such pages are skipped and the first line
// is drawn regardless.
Bytes replace_regions(const Bytes& pdf, const std::vector<TextRegionEdit>& edits, bool single) {
    EditDocument doc = EditDocument::load(pdf);
    if (single) check_page(doc, edits.front().pageIndex);
    {
        DocumentResources res(doc.ctx(), doc.doc());
        // Fonts first, one per key for the whole call.
        std::map<std::string, RegionFont> fonts;
        for (const TextRegionEdit& e : edits) {
            // Must match the test in the drawing loop, which expects a font for every edit it does
            // not skip. It also keeps the font of a skipped edit from being loaded.
            if (!page_exists(doc, e.pageIndex)) continue;
            const std::string key = region_font_key(e);
            if (fonts.count(key)) continue;
            RegionFont f;
            if (!e.customFontBytes.empty()) {
                f.custom = res.custom_font(e.customFontBytes);
                f.ref = f.custom.ref;
            } else {
                f.standard = family_font(key);
                f.ref = res.standard_font(*f.standard);
            }
            fonts.emplace(key, f);
        }
        Overlays overlays(res, doc);
        // Edits are drawn in list order, each cover directly followed by its text, so where
        // regions overlap the later edit hides the earlier one.
        for (const TextRegionEdit& e : edits) {
            if (!page_exists(doc, e.pageIndex)) continue;
            const RegionFont& font = fonts.at(region_font_key(e));
            PageWriter& page = overlays.page(e.pageIndex);
            std::string& ops = page.ops();
            // The white box reaches 2 points beyond the region on each side: 100 × 20 at (50, 700)
            // is covered by 104 × 24 at (48, 698).
            ops += "q 1 g " + pdf_num(e.x - 2) + ' ' + pdf_num(e.y - 2) + ' ' + pdf_num(e.width + 4) + ' ' +
                   pdf_num(e.height + 4) + " re f Q\n";
            const double pitch = 1.2 * e.fontSize;
            double baseline = e.y + e.height - e.fontSize;
            // The cover has already been added, so the region is still blanked. A region 10 high
            // with 12-point text has its first baseline at y - 2 and ends here.
            if (single && baseline < e.y) continue;
            const std::string name = page.font_name(font.ref);
            std::string text_ops;
            bool first = true;
            for (const std::string& line : split_lines(e.newText)) {
                // With y 700, height 30 and 12-point text the baselines are 718 and 703.6; the
                // next, 689.2, is below the region and ends the text.
                if (!first && baseline < e.y) break;
                first = false;
                text_ops += text_op(name, e.fontSize, e.x, baseline, shown_text(doc.ctx(), font, line));
                baseline -= pitch;
            }
            ops += "q 0 g\n" + text_ops + "Q\n";
        }
        overlays.commit();
    }
    return doc.save();
}

}  // namespace

std::vector<std::string> wrap_note_text(const std::string& text, double width) {
    // Characters, not widths: a simple rule the note editor on screen can mirror.
    const double limit = std::floor((width - 2 * kNotePadding) / 4);
    std::string flat = text;
    // The note editor is multi-line; breaks and tabs read as spaces (WinAnsi text has no controls).
    for (char& c : flat)
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    // Counts code points, not bytes, so an accented letter stored as two bytes of UTF-8 is still
    // one character.
    auto length = [](const std::string& s) { return static_cast<double>(core::decode_utf8(s).size()); };
    std::vector<std::string> lines;
    std::string current;
    std::size_t start = 0;
    for (;;) {
        std::size_t sp = flat.find(' ', start);
        std::string word = flat.substr(start, sp == std::string::npos ? std::string::npos : sp - start);
        std::string candidate = current.empty() ? word : current + ' ' + word;
        // With a limit of 5, "aa bb cc" first grows to "aa bb", which is exactly 5 and fits;
        // adding "cc" would make 8, so "aa bb" is stored and "cc" starts the next line.
        if (length(candidate) <= limit) {
            current = std::move(candidate);
        } else {
            // `current` is empty when an overlong word comes first, and storing it would put a
            // blank line above that word.
            if (!current.empty()) lines.push_back(current);
            current = std::move(word);
        }
        if (sp == std::string::npos) break;
        start = sp + 1;
    }
    // Stores the last line. Text that is empty or only spaces leaves nothing here and returns no
    // lines.
    if (!current.empty()) lines.push_back(current);
    return lines;
}

Bytes addWatermark(const Bytes& pdf, const WatermarkOptions& o) {
    EditDocument doc = EditDocument::load(pdf);
    const std::string shown = core::encode_win_ansi(o.text);
    std::vector<int> targets;
    if (o.pageIndices.empty()) {
        for (int i = 0; i < doc.page_count(); ++i) targets.push_back(i);
    } else {
        // A list whose indices all lie outside the document leaves no targets; it does not fall
        // back to every page.
        for (int i : o.pageIndices)
            if (page_exists(doc, i)) targets.push_back(i);
    }
    {
        DocumentResources res(doc.ctx(), doc.doc());
        // The font, opacity state and text width are the same for all target pages, so they are
        // obtained once before the loop.
        pdf_obj* font = res.standard_font(StandardFont::HelveticaBold);
        pdf_obj* state = res.opacity(unit(o.opacity), unit(o.opacity));
        const double w = res.text_width(StandardFont::HelveticaBold, shown, o.fontSize);
        for (int index : targets) {
            PageWriter page(res, doc.page_object(index));
            const double W = page.width(), H = page.height();
            // Centres the unrotated text: 200 points wide on a 612-point page starts at 206.
            // Rotation turns the text about this starting point, not about its middle, and H / 2
            // is the height of the baseline.
            double x = (W - w) / 2, y = H / 2, rotation = o.rotation;
            if (o.position == "diagonal") {
                x = W / 4;
                // Only a rotation of 0 is replaced; an angle the caller gave is kept.
                if (rotation == 0) rotation = -45;  // running down to the right
            } else if (o.position == "header") {
                y = H - 40;
            } else if (o.position == "footer") {
                y = 30;
            }
            // The x0 and y0 offsets matter for pages whose media box does not start at the origin.
            page.ops() = "q /" + page.state_name(state) + " gs " + rgb_op(o.color, "rg") +
                         text_op(page.font_name(font), o.fontSize, page.x0() + x, page.y0() + y, shown, rotation) +
                         "Q\n";
            page.commit();
        }
    }
    return doc.save();
}

// Looks at the leading bytes only, so addImage can still reject an image recognised here as
// damaged.
std::optional<ImageKind> image_kind(const Bytes& image) {
    if (is_png(image)) return ImageKind::Png;
    if (is_jpeg(image)) return ImageKind::Jpeg;
    return std::nullopt;
}

Bytes addImage(const Bytes& pdf, const Bytes& image, ImageKind kind, const ImagePlacement& placement) {
    return place_image(pdf, image, kind, placement);
}

Bytes addSignature(const Bytes& pdf, const Bytes& png, int pageIndex, double x, double y, std::optional<double> width,
                   std::optional<double> height) {
    return place_image(pdf, png, ImageKind::Png, ImagePlacement{pageIndex, x, y, width, height, std::nullopt});
}

Bytes addAnnotationsBatch(const Bytes& pdf, const std::vector<StickyNote>& notes, const std::vector<FreehandPath>& paths) {
    EditDocument doc = EditDocument::load(pdf);
    {
        DocumentResources res(doc.ctx(), doc.doc());
        Overlays overlays(res, doc);
        for (const StickyNote& n : notes)
            if (page_exists(doc, n.pageIndex)) draw_note(overlays, res, n);
        // Paths after all notes, so a drawing is never hidden under a note.
        for (const FreehandPath& p : paths)
            if (page_exists(doc, p.pageIndex) && p.points.size() >= 2) draw_path(overlays, p);
        // Nothing is committed until every note and path has been composed, so text that cannot be
        // encoded fails the call before any page changes.
        overlays.commit();
    }
    return doc.save();
}

Bytes addStickyNote(const Bytes& pdf, const StickyNote& note) {
    EditDocument doc = EditDocument::load(pdf);
    check_page(doc, note.pageIndex);
    {
        DocumentResources res(doc.ctx(), doc.doc());
        Overlays overlays(res, doc);
        draw_note(overlays, res, note);
        overlays.commit();
    }
    return doc.save();
}

Bytes addFreehandPath(const Bytes& pdf, const FreehandPath& path) {
    EditDocument doc = EditDocument::load(pdf);
    // Checked before the point count, so a bad index fails even for a path with too few points to
    // draw.
    check_page(doc, path.pageIndex);
    if (path.points.size() >= 2) {
        DocumentResources res(doc.ctx(), doc.doc());
        Overlays overlays(res, doc);
        draw_path(overlays, path);
        overlays.commit();
    }
    return doc.save();
}

Bytes replaceTextRegionsBatch(const Bytes& pdf, const std::vector<TextRegionEdit>& edits) {
    return replace_regions(pdf, edits, false);
}

Bytes replaceTextRegion(const Bytes& pdf, const TextRegionEdit& edit) { return replace_regions(pdf, {edit}, true); }

Bytes addTextAnnotation(const Bytes& pdf, const TextAnnotationOptions& o) {
    // Encoded before the document is loaded, so text outside WinAnsi fails without the cost of
    // opening the PDF.
    const std::string shown = core::encode_win_ansi(o.text);
    EditDocument doc = EditDocument::load(pdf);
    check_page(doc, o.pageIndex);
    {
        DocumentResources res(doc.ctx(), doc.doc());
        // The Times spelling here has no hyphen, unlike the "Times-Roman" that family_font
        // expects, so the two lookups cannot replace each other.
        const StandardFont face = o.fontFamily == "TimesRoman" ? StandardFont::TimesRoman
                                  : o.fontFamily == "Courier"  ? StandardFont::Courier
                                                               : StandardFont::Helvetica;
        PageWriter page(res, doc.page_object(o.pageIndex));
        // The whole text goes into one text_op call, without wrapping or splitting. On a page 792
        // high with its origin at 0, y = 100 puts the baseline at 692.
        page.ops() = "q " + rgb_op(o.color, "rg") +
                     text_op(page.font_name(res.standard_font(face)), o.fontSize, page.x0() + o.x,
                             page.y0() + page.height() - o.y, shown) +
                     "Q\n";
        page.commit();
    }
    return doc.save();
}

}  // namespace kelvra::editing
