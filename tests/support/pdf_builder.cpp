/*
 * Builds small PDF documents for tests, in two ways. build_pdf turns a DocSpec into bytes in two
 * stages: prepare first makes the text of content streams, XObjects and Type3 fonts as C++
 * strings, then a single fz_try block adds shared objects, pages, form fields and the outline
 * through MuPDF and writes the result to a buffer. That order matters, because pages point to the
 * shared fonts and images, and outline entries look up pages already inserted. The prepared data
 * points back into the DocSpec, which must therefore live until the build ends. raw_pdf uses no
 * MuPDF and joins hand-written objects, counting the cross-reference offsets itself.
 */
#include "support/pdf_builder.h"

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iomanip>
#include <numbers>
#include <sstream>
#include <stdexcept>

#include "pdf/mupdf_context.h"

namespace kelvra::test {

namespace {

// This thread's MuPDF context for building fixtures: one private context per thread, kept for the
// thread's life (fixtures are built often; a context costs its font and handler set-up).
fz_context* builder_context() {
    // The destructor drops the context when its thread ends, so callers of builder_context borrow
    // the pointer and must not drop it or pass it to another thread.
    struct Holder {
        fz_context* ctx = pdf::new_private_context();
        ~Holder() { fz_drop_context(ctx); }
    };
    thread_local Holder holder;
    return holder.ctx;
}

// UTF-8 → Latin-1 bytes, escaped for a PDF literal string.
std::string pdf_literal(const std::string& utf8) {
    std::string out;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        // Two-byte UTF-8 is folded into one Latin-1 byte: "é" is C3 A9, and (C3 & 03) << 6 gives
        // C0, which joined with 29 gives E9. A longer sequence, a stray continuation byte or a
        // lead byte at the very end falls through to the throw.
        if (c >= 0xC0 && c <= 0xC3 && i + 1 < utf8.size()) {
            c = static_cast<unsigned char>(((c & 0x03) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3F));
        } else if (c >= 0x80) {
            throw std::invalid_argument("pdf_builder: text outside Latin-1");
        }
        // Escaping comes after decoding and looks at single bytes. An unescaped parenthesis or
        // backslash could end or change the PDF string early.
        if (c == '(' || c == ')' || c == '\\') out.push_back('\\');
        out.push_back(static_cast<char>(c));
    }
    return out;
}

// Glyph ids of Latin-1 characters in Helvetica, for the vertical (Identity-V) font.
using GlyphIds = std::array<int, 256>;

// Writes each glyph id as four hex digits, since the Identity-V font reads two-byte codes: id 36
// becomes 0024. The width has to be set again for every number because a stream forgets it after
// one output, while hex and the zero fill stay on. The loop variable is unsigned, so bytes from
// 0x80 up index the upper half of the table instead of going negative.
std::string hex_glyphs(const std::string& latin1, const GlyphIds& gids) {
    std::ostringstream out;
    out << '<' << std::hex << std::setfill('0');
    for (unsigned char c : latin1) out << std::setw(4) << gids[c];
    out << '>';
    return out.str();
}

// Latin-1 bytes of a UTF-8 text (the literal's escapes undone).
std::string latin1(const std::string& utf8) {
    std::string escaped = pdf_literal(utf8), out;
    for (std::size_t i = 0; i < escaped.size(); ++i) {
        // pdf_literal writes a backslash only in front of an escaped character, so there is always
        // a character after it to take: "a\(b" gives back "a(b".
        if (escaped[i] == '\\') ++i;
        out.push_back(escaped[i]);
    }
    return out;
}

// The names returned here must match the keys add_fonts puts in the font dictionary. Bold counts
// only for the ordinary face, as the vertical and Type3 faces have a single form.
const char* font_resource(const TextLine& line) {
    switch (line.face) {
        case TextLine::Face::Vertical: return "FV";
        case TextLine::Face::Type3: return "T3";
        case TextLine::Face::Type3Raised: return "T3R";
        default: return line.bold ? "F2" : "F1";
    }
}

// The first XObject with the name decides. A name that is not in the list, such as Im1, counts as
// no pattern and is painted with Do.
bool is_pattern(const DocSpec& doc, const std::string& name) {
    for (const auto& x : doc.xobjects)
        if (x.name == name) return x.kind == XObjectSpec::Kind::Pattern;
    return false;
}

// The content streams of one page, built before any MuPDF call.
std::vector<std::string> page_streams(const DocSpec& doc, const PageSpec& spec, const GlyphIds& gids) {
    // Starts at 1 so that parts[0] exists even on a page without text. Stream numbers count from 0
    // and must not be negative: a line in stream 2 makes three streams, and one that no line uses
    // is still written, empty.
    int count = 1;
    for (const auto& line : spec.lines) count = std::max(count, line.stream + 1);
    std::vector<std::ostringstream> parts(static_cast<std::size_t>(count));
    for (auto& p : parts) p << std::fixed << std::setprecision(4);  // PDF numbers have no exponent form
    auto& first = parts[0];
    // The box covers the middle of the page: at 600 × 800 it is 120 240 360 320. The closing "0 g"
    // puts the fill colour back to black, or the text drawn later would take the colour of the
    // box.
    if (spec.filled_box)
        first << "0.1 0.1 0.3 rg " << spec.width * 0.2 << ' ' << spec.height * 0.3 << ' ' << spec.width * 0.6 << ' '
              << spec.height * 0.4 << " re f 0 g\n";
    // The matrix scales the unit square an image fills to 40 × 40. Draws start 45 apart, which
    // leaves a gap of 5, and q/Q keeps each matrix from adding to the next.
    for (int i = 0; i < spec.image_draws; ++i) first << "q 40 0 0 40 " << 50 + 45 * i << " 50 cm /Im1 Do Q\n";
    // One pixel of 8-bit grey is exactly one data byte. The space after \x80 also ends the C++
    // escape, which would otherwise swallow the E of EI as another hex digit.
    for (int i = 0; i < spec.inline_images; ++i)
        first << "q 20 0 0 20 " << 50 + 25 * i << " 100 cm BI /W 1 /H 1 /CS /G /BPC 8 ID \x80 EI Q\n";
    for (std::size_t i = 0; i < spec.paints.size(); ++i) {
        // Each paint gets a 60 × 60 square in one row, 70 apart: the third one starts at x = 200.
        // A pattern is chosen as a fill colour and needs a rectangle to fill, while a form or
        // image is scaled up from its unit square.
        const double x = 60 + 70 * static_cast<double>(i), y = 600;
        if (is_pattern(doc, spec.paints[i]))
            first << "q /Pattern cs /" << spec.paints[i] << " scn " << x << ' ' << y << " 60 60 re f Q\n";
        else
            first << "q 60 0 0 60 " << x << ' ' << y << " cm /" << spec.paints[i] << " Do Q\n";
    }
    for (const auto& line : spec.lines) {
        // The text matrix is a rotation followed by the position. An angle of 90 gives 0 1 -1 0 x
        // y, text running up the page; the cosine there is a tiny nonzero number, which the fixed
        // format set above prints as zero.
        double rad = line.angle * std::numbers::pi / 180.0, c = std::cos(rad), s = std::sin(rad);
        auto& out = parts[static_cast<std::size_t>(line.stream)];
        out << "BT /" << font_resource(line) << ' ' << line.size << " Tf " << (line.invisible ? "3 Tr " : "") << c
            << ' ' << s << ' ' << -s << ' ' << c << ' ' << line.x << ' ' << line.y << " Tm ";
        // The vertical font takes glyph ids, so its text is decoded to plain Latin-1 first. The
        // other fonts read one byte per character from an escaped literal.
        if (line.face == TextLine::Face::Vertical)
            out << hex_glyphs(latin1(line.text), gids);
        else
            out << '(' << pdf_literal(line.text) << ')';
        out << " Tj ET\n";
    }
    // Covers are given as two corners and written as corner plus size: 100 700 300 720 becomes 100
    // 700 200 20. They go at the end of the last stream so that they are painted over the text of
    // every stream.
    for (const auto& r : spec.covers)
        parts.back() << "q 0 g " << r[0] << ' ' << r[1] << ' ' << r[2] - r[0] << ' ' << r[3] - r[1] << " re f Q\n";
    std::vector<std::string> streams;
    for (auto& p : parts) streams.push_back(p.str());
    return streams;
}

struct PreparedPage {
    // Points into the caller's DocSpec and owns nothing.
    const PageSpec* spec;
    std::vector<std::string> streams;
    std::string annotation;  // the content of the annotation's appearance, or empty
};

const char* field_type(FieldSpec::Kind kind) {
    switch (kind) {
        case FieldSpec::Kind::Checkbox: return "Btn";
        case FieldSpec::Kind::ListBox: return "Ch";
        default: return "Tx";
    }
}

// Only MuPDF calls from here on (runs inside fz_try).
void add_field(fz_context* ctx, pdf_document* doc, pdf_obj* page, pdf_obj* fields, const FieldSpec& f) {
    // Field and widget share one dictionary. The reference returned here belongs to this function
    // and is dropped at the end, when the page and the field tree hold their own.
    pdf_obj* widget = pdf_add_object_drop(ctx, doc, pdf_new_dict(ctx, doc, 8));
    pdf_dict_put(ctx, widget, PDF_NAME(Type), PDF_NAME(Annot));
    pdf_dict_put(ctx, widget, PDF_NAME(Subtype), PDF_NAME(Widget));
    pdf_dict_put_rect(ctx, widget, PDF_NAME(Rect), fz_make_rect(f.x0, f.y0, f.x1, f.y1));
    pdf_dict_put(ctx, widget, PDF_NAME(P), page);
    pdf_dict_put_name(ctx, widget, PDF_NAME(FT), field_type(f.kind));
    if (!f.name.empty()) pdf_dict_put_text_string(ctx, widget, PDF_NAME(T), f.name.c_str());
    // Bit 22 of the field flags allows several selections in a choice field, which the array of
    // values written below needs.
    if (f.kind == FieldSpec::Kind::ListBox && f.values.size() > 1) pdf_dict_put_int(ctx, widget, PDF_NAME(Ff), 1 << 21);
    if (!f.values.empty()) {
        // A check box stores its state as a name, not a string, and the same name goes into AS,
        // which picks the appearance to show. Only the first value is used.
        if (f.kind == FieldSpec::Kind::Checkbox) {
            pdf_dict_put_name(ctx, widget, PDF_NAME(V), f.values[0].c_str());
            pdf_dict_put_name(ctx, widget, PDF_NAME(AS), f.values[0].c_str());
        } else if (f.values.size() == 1) {
            pdf_dict_put_text_string(ctx, widget, PDF_NAME(V), f.values[0].c_str());
        } else {
            pdf_obj* list = pdf_dict_put_array(ctx, widget, PDF_NAME(V), static_cast<int>(f.values.size()));
            for (const auto& v : f.values) pdf_array_push_text_string(ctx, list, v.c_str());
        }
    }
    // With a parent, the parent is what goes into the form's field list and the widget hangs below
    // it, so the full field name reads "parent.name". Each call makes its own parent, so two
    // fields naming the same one do not become siblings.
    if (!f.parent.empty()) {
        pdf_obj* parent = pdf_add_object_drop(ctx, doc, pdf_new_dict(ctx, doc, 2));
        pdf_dict_put_text_string(ctx, parent, PDF_NAME(T), f.parent.c_str());
        pdf_obj* kids = pdf_dict_put_array(ctx, parent, PDF_NAME(Kids), 1);
        pdf_array_push(ctx, kids, widget);
        pdf_dict_put(ctx, widget, PDF_NAME(Parent), parent);
        pdf_array_push(ctx, fields, parent);
        pdf_drop_obj(ctx, parent);
    } else {
        pdf_array_push(ctx, fields, widget);
    }
    // The array is borrowed from the page dictionary whether it is found or made here, so it is
    // not dropped.
    pdf_obj* annots = pdf_dict_get(ctx, page, PDF_NAME(Annots));
    if (!annots) annots = pdf_dict_put_array(ctx, page, PDF_NAME(Annots), 4);
    pdf_array_push(ctx, annots, widget);
    pdf_drop_obj(ctx, widget);
}

// Adds `items` as a chain under `parent`; returns the first and last entries through the pointers.
void add_outline(fz_context* ctx, pdf_document* doc, pdf_obj* parent, const std::vector<OutlineSpec>& items,
                 pdf_obj** first_out, pdf_obj** last_out) {
    // The caller receives one reference to the first entry and one to the last and drops both. For
    // A, B, C the loop keeps A, drops B once C is linked to it, and hands back A and C. A single
    // entry is both first and last, so it is kept once more at the end to let both drops balance.
    pdf_obj* prev = nullptr;
    pdf_obj* first = nullptr;
    for (const auto& spec : items) {
        pdf_obj* item = pdf_add_object_drop(ctx, doc, pdf_new_dict(ctx, doc, 6));
        pdf_dict_put_text_string(ctx, item, PDF_NAME(Title), spec.title.c_str());
        pdf_dict_put(ctx, item, PDF_NAME(Parent), parent);
        // Italic is 1 and bold is 2, so an entry with both gets 3.
        if (spec.bold || spec.italic) pdf_dict_put_int(ctx, item, PDF_NAME(F), (spec.italic ? 1 : 0) | (spec.bold ? 2 : 0));
        // Pages count from 1 in the spec and from 0 in MuPDF; 0 leaves the entry without a
        // destination. The page must already be in the document, and the looked-up object is
        // borrowed.
        if (spec.page > 0) {
            pdf_obj* dest = pdf_dict_put_array(ctx, item, PDF_NAME(Dest), 5);
            pdf_array_push(ctx, dest, pdf_lookup_page_obj(ctx, doc, spec.page - 1));
            pdf_array_push_name(ctx, dest, "XYZ");
            // The three nulls stand for left, top and zoom, and tell a reader to keep its current
            // values.
            pdf_array_push(ctx, dest, PDF_NULL);
            pdf_array_push(ctx, dest, PDF_NULL);
            pdf_array_push(ctx, dest, PDF_NULL);
        }
        // The children are chained under this entry by the same function. The dictionary takes its
        // own references to the first and last child, so the two returned ones are dropped here.
        if (!spec.children.empty()) {
            pdf_obj *kid_first = nullptr, *kid_last = nullptr;
            add_outline(ctx, doc, item, spec.children, &kid_first, &kid_last);
            pdf_dict_put(ctx, item, PDF_NAME(First), kid_first);
            pdf_dict_put(ctx, item, PDF_NAME(Last), kid_last);
            pdf_dict_put_int(ctx, item, PDF_NAME(Count), static_cast<int>(spec.children.size()));
            pdf_drop_obj(ctx, kid_first);
            pdf_drop_obj(ctx, kid_last);
        }
        if (prev) {
            pdf_dict_put(ctx, prev, PDF_NAME(Next), item);
            pdf_dict_put(ctx, item, PDF_NAME(Prev), prev);
            // The first entry is left alone because its reference is the one returned to the
            // caller.
            if (prev != first) pdf_drop_obj(ctx, prev);
        } else {
            first = item;
        }
        prev = item;
    }
    *first_out = first;
    *last_out = prev == first ? pdf_keep_obj(ctx, prev) : prev;
}

// An object parsed from PDF syntax (no references), as a new object the caller drops.
pdf_obj* parse_object(fz_context* ctx, pdf_document* doc, const char* text) {
    // The stream reads the text in place without copying it, so the text has to outlive the parse.
    // Its length comes from strlen, so the syntax cannot contain a zero byte.
    fz_stream* stream = fz_open_memory(ctx, reinterpret_cast<const unsigned char*>(text), strlen(text));
    pdf_lexbuf lexbuf;
    pdf_lexbuf_init(ctx, &lexbuf, PDF_LEXBUF_SMALL);
    pdf_obj* obj = nullptr;
    // The lexer buffer and the stream are released on both paths; a parse error is then passed on
    // to the fz_try of the caller.
    fz_try(ctx) { obj = pdf_parse_stm_obj(ctx, doc, stream, &lexbuf); }
    fz_always(ctx) {
        pdf_lexbuf_fin(ctx, &lexbuf);
        fz_drop_stream(ctx, stream);
    }
    fz_catch(ctx) { fz_rethrow(ctx); }
    return obj;
}

// A stream object with the dictionary `dict` (PDF syntax) and `data`; a new reference.
pdf_obj* add_stream_object(fz_context* ctx, pdf_document* doc, const char* dict, const std::string& data) {
    // The size is passed explicitly, so the data may hold any bytes, zeros included.
    fz_buffer* buf = fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(data.data()), data.size());
    pdf_obj* d = nullptr;
    pdf_obj* ref = nullptr;
    fz_try(ctx) {
        d = parse_object(ctx, doc, dict);
        // The last argument, 0, says that the data is not compressed yet. The document takes its
        // own hold on the dictionary and the buffer, so both are dropped below whether this
        // succeeds or not.
        ref = pdf_add_stream(ctx, doc, buf, d, 0);
    }
    fz_always(ctx) {
        pdf_drop_obj(ctx, d);
        fz_drop_buffer(ctx, buf);
    }
    fz_catch(ctx) { fz_rethrow(ctx); }
    return ref;
}

// Dictionaries and contents of the document's XObjects and of the Type3 fonts, in PDF syntax.
struct PreparedXObject {
    const XObjectSpec* spec;
    std::string dict, data;
};

// Attaches the marker as replacement text to drawing operators that show no text themselves, so a
// text extractor that honours ActualText can report that this object was painted.
std::string marked(const std::string& marker, const std::string& ops) {
    return "/Span <</ActualText (" + pdf_literal(marker) + ")>> BDC " + ops + " EMC\n";
}

PreparedXObject prepare_xobject(const XObjectSpec& x) {
    PreparedXObject p{&x, {}, {}};
    switch (x.kind) {
        case XObjectSpec::Kind::Image:
            // The marker's bytes are the pixels, one grey sample per byte in a single row: "ABC"
            // is a 3 × 1 image with samples 65, 66 and 67. The marker must not be empty, or the
            // width would be 0.
            p.dict = "<< /Type /XObject /Subtype /Image /Width " + std::to_string(x.marker.size()) +
                     " /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 >>";
            p.data = x.marker;
            break;
        case XObjectSpec::Kind::Form:
            // The box is the unit square because page_streams scales a form to 60 × 60, just as it
            // does an image. A nested paint covers the middle, from 0.25 to 0.75 in both
            // directions.
            p.dict = "<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] >>";
            p.data = marked(x.marker, "0.2 0.6 0.2 rg 0 0 1 1 re f");
            if (!x.paints.empty()) p.data += "q 0.5 0 0 0.5 0.25 0.25 cm /" + x.paints + " Do Q\n";
            break;
        case XObjectSpec::Kind::Pattern:
            // The cell is 10 × 10 and repeats without gaps. The rectangle takes its lower left
            // quarter and a nested paint the upper right one, so neither hides the other. The
            // nested paint uses Do and must therefore name a form or an image.
            p.dict = "<< /Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10 >>";
            p.data = marked(x.marker, "0.8 0.3 0 rg 0 0 5 5 re f");
            if (!x.paints.empty()) p.data += "q 5 0 0 5 5 5 cm /" + x.paints + " Do Q\n";
            break;
    }
    return p;
}

// A Type3 font of boxes: letters and digits are 600 units wide, 700 high; space is 300 wide.
struct PreparedType3 {
    std::string dict;
    std::vector<std::pair<std::string, std::string>> procs;  // glyph name, content
};

PreparedType3 prepare_type3(bool raised) {
    static const char* digits[] = {"zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine"};
    const std::string lift = raised ? "2000" : "0";
    // d1 declares the advance width and the bounding box before the shape is drawn. The font
    // matrix scales by 0.001, so at size 10 a glyph advances by 6 units, and a raised one is drawn
    // 20 units above its baseline.
    const std::string box = "600 0 50 " + lift + " 550 " + (raised ? "2700" : "700") + " d1 50 " + lift + " 500 700 re f";
    PreparedType3 t;
    std::string differences = "32 /space", widths;
    t.procs.push_back({"space", "300 0 0 0 0 0 d1"});
    // Widths needs one number for each code from 32 to 122. The loop adds 90 and the 300 for space
    // is put in front when the dictionary is assembled. A code without a glyph, such as "!", still
    // gets a 0 so that the later widths do not shift.
    for (int c = 33; c <= 122; ++c) {
        std::string name;
        if (c >= '0' && c <= '9') name = digits[c - '0'];
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) name = std::string(1, static_cast<char>(c));
        widths += name.empty() ? " 0" : " 600";
        if (name.empty()) continue;
        // Every name is preceded by its code, as in "48 /zero 49 /one", because skipped codes
        // would break a plain running list.
        differences += ' ' + std::to_string(c) + " /" + name;
        t.procs.push_back({name, box});
    }
    t.dict = "<< /Type /Font /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [0 " + lift + " 600 " +
             (raised ? "2700" : "700") + "] /FirstChar 32 /LastChar 122 /Widths [300" + widths +
             "] /Encoding << /Type /Encoding /Differences [" + differences + "] >> >>";
    return t;
}

struct Prepared {
    std::vector<PreparedPage> pages;
    std::vector<PreparedXObject> xobjects;
    // A font no line uses keeps an empty procs list, which is how add_fonts knows to leave it out.
    PreparedType3 type3, type3_raised;
    bool vertical = false;
};

pdf_obj* add_type3(fz_context* ctx, pdf_document* doc, const PreparedType3& t) {
    // The glyph procedures are separate stream objects, and parse_object handles no references, so
    // CharProcs is filled in after parsing.
    pdf_obj* font = pdf_add_object_drop(ctx, doc, parse_object(ctx, doc, t.dict.c_str()));
    pdf_obj* procs = pdf_dict_put_dict(ctx, font, PDF_NAME(CharProcs), static_cast<int>(t.procs.size()));
    for (const auto& [name, content] : t.procs) pdf_dict_puts_drop(ctx, procs, name.c_str(), add_stream_object(ctx, doc, "<< >>", content));
    return font;
}

// Helvetica as a CID font written top to bottom.
pdf_obj* add_vertical_font(fz_context* ctx, pdf_document* doc) {
    fz_font* helvetica = fz_new_base14_font(ctx, "Helvetica");
    pdf_obj* font = nullptr;
    fz_try(ctx) {
        font = pdf_add_cid_font(ctx, doc, helvetica);
        // Replaces the encoding the font was created with. Codes remain glyph ids, but the writing
        // direction becomes vertical. The ids in the content streams fit because helvetica_glyphs
        // reads them from the same built-in font.
        pdf_dict_put(ctx, font, PDF_NAME(Encoding), PDF_NAME(Identity_V));
    }
    fz_always(ctx) { fz_drop_font(ctx, helvetica); }
    fz_catch(ctx) { fz_rethrow(ctx); }
    return font;
}

GlyphIds helvetica_glyphs() {
    GlyphIds gids{};
    fz_context* ctx = builder_context();
    fz_font* font = nullptr;
    bool failed = false;
    // MuPDF reports errors by a long jump, after which a local changed inside fz_try has no
    // dependable value unless it is marked with fz_var. The clean-up needs the real pointer.
    fz_var(font);
    fz_try(ctx) {
        font = fz_new_base14_font(ctx, "Helvetica");
        // Latin-1 codes equal the first 256 Unicode code points, so the code can be looked up
        // directly.
        for (int c = 0; c < 256; ++c) gids[static_cast<std::size_t>(c)] = fz_encode_character(ctx, font, c);
    }
    fz_always(ctx) { fz_drop_font(ctx, font); }
    fz_catch(ctx) { failed = true; }
    if (failed) throw std::runtime_error("cannot read Helvetica");
    return gids;
}


// The fonts every page names: F1 and F2 (Helvetica, bold), and FV, T3, T3R when a line uses them.
pdf_obj* add_fonts(fz_context* ctx, pdf_document* doc, const Prepared& p) {
    pdf_obj* fonts = pdf_add_object_drop(ctx, doc, pdf_new_dict(ctx, doc, 2));
    const char* faces[][2] = {{"F1", "Helvetica"}, {"F2", "Helvetica-Bold"}};
    for (auto& face : faces) {
        fz_font* font = fz_new_base14_font(ctx, face[1]);
        // The Latin encoding reads one byte per character, which matches the strings pdf_literal
        // writes.
        pdf_obj* font_ref = pdf_add_simple_font(ctx, doc, font, PDF_SIMPLE_ENCODING_LATIN);
        fz_drop_font(ctx, font);
        pdf_dict_puts_drop(ctx, fonts, face[0], font_ref);
    }
    if (p.vertical) pdf_dict_puts_drop(ctx, fonts, "FV", add_vertical_font(ctx, doc));
    if (!p.type3.procs.empty()) pdf_dict_puts_drop(ctx, fonts, "T3", add_type3(ctx, doc, p.type3));
    if (!p.type3_raised.procs.empty()) pdf_dict_puts_drop(ctx, fonts, "T3R", add_type3(ctx, doc, p.type3_raised));
    return fonts;
}

// One 2×2 RGB image shared by every page that draws images.
pdf_obj* add_image(fz_context* ctx, pdf_document* doc) {
    // Four pixels of three bytes: red and green in the top row, blue and yellow below.
    static const unsigned char pixels[12] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 0};
    fz_buffer* buf = fz_new_buffer_from_copied_data(ctx, pixels, sizeof pixels);
    pdf_obj* dict = pdf_new_dict(ctx, doc, 6);
    pdf_dict_put(ctx, dict, PDF_NAME(Type), PDF_NAME(XObject));
    pdf_dict_put(ctx, dict, PDF_NAME(Subtype), PDF_NAME(Image));
    pdf_dict_put_int(ctx, dict, PDF_NAME(Width), 2);
    pdf_dict_put_int(ctx, dict, PDF_NAME(Height), 2);
    pdf_dict_put(ctx, dict, PDF_NAME(ColorSpace), PDF_NAME(DeviceRGB));
    pdf_dict_put_int(ctx, dict, PDF_NAME(BitsPerComponent), 8);
    pdf_obj* image = pdf_add_stream(ctx, doc, buf, dict, 0);
    pdf_drop_obj(ctx, dict);
    fz_drop_buffer(ctx, buf);
    return image;
}

// What pages refer to: fonts, the image, the document's XObjects and patterns.
struct Shared {
    // The image, the fonts and the resources are references build_pdf must drop. The XObject and
    // pattern dictionaries are borrowed from the resources and must not be dropped.
    pdf_obj* fonts = nullptr;
    pdf_obj* image = nullptr;
    pdf_obj* xobjects = nullptr;   // the document's XObjects and Im1; null when there are none
    pdf_obj* patterns = nullptr;   // null when there are none
    pdf_obj* resources = nullptr;  // one dictionary naming all of them (Shared, Inherited, forms)
};

void add_shared(fz_context* ctx, pdf_document* doc, const DocSpec& spec, const Prepared& p, Shared& sh) {
    sh.image = add_image(ctx, doc);
    sh.fonts = add_fonts(ctx, doc, p);
    // Without XObjects and with separate page resources nothing needs the common dictionary. It
    // stays null, and so do the XObjects, which add_page checks.
    if (p.xobjects.empty() && spec.resources == DocSpec::Resources::PerPage) return;
    sh.resources = pdf_add_new_dict(ctx, doc, 4);
    pdf_dict_put(ctx, sh.resources, PDF_NAME(Font), sh.fonts);
    sh.xobjects = pdf_dict_put_dict(ctx, sh.resources, PDF_NAME(XObject), 4);
    pdf_dict_puts(ctx, sh.xobjects, "Im1", sh.image);
    for (const auto& x : p.xobjects) {
        pdf_obj* ref = add_stream_object(ctx, doc, x.dict.c_str(), x.data);
        // The entry refers to the common dictionary rather than a copy, so names added in later
        // rounds are found too, and a form can paint one listed after it. Images run no operators
        // and need no resources.
        if (x.spec->kind != XObjectSpec::Kind::Image && x.spec->own_resources)
            pdf_dict_put(ctx, ref, PDF_NAME(Resources), sh.resources);
        if (x.spec->kind == XObjectSpec::Kind::Pattern) {
            if (!sh.patterns) sh.patterns = pdf_dict_put_dict(ctx, sh.resources, PDF_NAME(Pattern), 2);
            pdf_dict_puts_drop(ctx, sh.patterns, x.spec->name.c_str(), ref);
        } else {
            pdf_dict_puts_drop(ctx, sh.xobjects, x.spec->name.c_str(), ref);
        }
    }
}

// A Square annotation whose appearance paints `name` with `resources`.
void add_painting_annotation(fz_context* ctx, pdf_document* doc, pdf_obj* page, pdf_obj* resources, const char* content) {
    pdf_obj* annot = pdf_add_object_drop(
        ctx, doc, parse_object(ctx, doc, "<< /Type /Annot /Subtype /Square /Rect [60 500 120 560] /F 4 /C [0 0 1] >>"));
    // References are added by hand after parsing. The 60 × 60 box of the appearance equals the
    // size of the annotation's rectangle, so the content shows unscaled.
    pdf_dict_put(ctx, annot, PDF_NAME(P), page);
    pdf_obj* ap = pdf_dict_put_dict(ctx, annot, PDF_NAME(AP), 1);
    pdf_obj* normal = add_stream_object(ctx, doc, "<< /Type /XObject /Subtype /Form /BBox [0 0 60 60] >>", content);
    pdf_dict_put(ctx, normal, PDF_NAME(Resources), resources);
    pdf_dict_put_drop(ctx, ap, PDF_NAME(N), normal);
    pdf_obj* annots = pdf_dict_get(ctx, page, PDF_NAME(Annots));
    if (!annots) annots = pdf_dict_put_array(ctx, page, PDF_NAME(Annots), 4);
    pdf_array_push_drop(ctx, annots, annot);
}

void add_page(fz_context* ctx, pdf_document* doc, const DocSpec& spec, const PreparedPage& p, const Shared& sh,
              pdf_obj* fields) {
    const PageSpec& ps = *p.spec;
    pdf_obj* resources = sh.resources;
    // A page with its own dictionary still points to the shared fonts and XObjects. In the other
    // modes the common dictionary gets one more reference, so that the single drop at the end is
    // right in every case.
    if (spec.resources == DocSpec::Resources::PerPage) {
        resources = pdf_new_dict(ctx, doc, 2);
        pdf_dict_put(ctx, resources, PDF_NAME(Font), sh.fonts);
        if (sh.xobjects) {
            pdf_dict_put(ctx, resources, PDF_NAME(XObject), sh.xobjects);
            if (sh.patterns) pdf_dict_put(ctx, resources, PDF_NAME(Pattern), sh.patterns);
        } else if (ps.image_draws > 0) {
            pdf_obj* xobjects = pdf_dict_put_dict(ctx, resources, PDF_NAME(XObject), 1);
            pdf_dict_puts(ctx, xobjects, "Im1", sh.image);
        }
    } else {
        pdf_keep_obj(ctx, resources);
    }
    const std::string& s0 = p.streams[0];
    fz_buffer* contents = fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(s0.data()), s0.size());
    fz_rect box = fz_make_rect(0, 0, static_cast<float>(ps.width), static_cast<float>(ps.height));
    if (ps.media_box.size() == 4)
        box = fz_make_rect(static_cast<float>(ps.media_box[0]), static_cast<float>(ps.media_box[1]),
                           static_cast<float>(ps.media_box[2]), static_cast<float>(ps.media_box[3]));
    // This makes the page object but does not put it in the page tree; that happens at the end of
    // the function, once the page is complete.
    pdf_obj* page = pdf_add_page(ctx, doc, box, ps.rotate, resources, contents);
    fz_drop_buffer(ctx, contents);
    // Creating the page wrote a Resources entry. It has to go, or the page would never look at the
    // one build_pdf puts on the page tree.
    if (spec.resources == DocSpec::Resources::Inherited) pdf_dict_del(ctx, page, PDF_NAME(Resources));
    if (ps.crop_box.size() == 4)
        pdf_dict_put_rect(ctx, page, PDF_NAME(CropBox),
                          fz_make_rect(static_cast<float>(ps.crop_box[0]), static_cast<float>(ps.crop_box[1]),
                                       static_cast<float>(ps.crop_box[2]), static_cast<float>(ps.crop_box[3])));
    // Page creation accepts only one content buffer, so with several streams Contents is replaced
    // by an array of all of them, the first included. Their order is the painting order, on which
    // the covers depend.
    if (p.streams.size() > 1) {
        pdf_obj* list = pdf_new_array(ctx, doc, static_cast<int>(p.streams.size()));
        for (const auto& s : p.streams) {
            fz_buffer* b = fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(s.data()), s.size());
            pdf_array_push_drop(ctx, list, pdf_add_stream(ctx, doc, b, nullptr, 0));
            fz_drop_buffer(ctx, b);
        }
        pdf_dict_put_drop(ctx, page, PDF_NAME(Contents), list);
    }
    if (!p.annotation.empty()) add_painting_annotation(ctx, doc, page, resources, p.annotation.c_str());
    for (const auto& f : ps.fields) add_field(ctx, doc, page, fields, f);
    // -1 appends, so the pages keep the order of the spec, which the page numbers in the outline
    // rely on.
    pdf_insert_page(ctx, doc, -1, page);
    pdf_drop_obj(ctx, page);
    pdf_drop_obj(ctx, resources);
}

Prepared prepare(const DocSpec& spec) {
    Prepared p;
    bool type3 = false, raised = false;
    for (const auto& page : spec.pages)
        for (const auto& line : page.lines) {
            p.vertical |= line.face == TextLine::Face::Vertical;
            type3 |= line.face == TextLine::Face::Type3;
            raised |= line.face == TextLine::Face::Type3Raised;
        }
    // The glyph table is read only when some line is vertical. Otherwise it stays all zeros and is
    // never looked at.
    const GlyphIds gids = p.vertical ? helvetica_glyphs() : GlyphIds{};
    for (const auto& page : spec.pages) {
        PreparedPage pp{&page, page_streams(spec, page, gids), {}};
        if (!page.annotation_paints.empty()) pp.annotation = "q 60 0 0 60 0 0 cm /" + page.annotation_paints + " Do Q\n";
        p.pages.push_back(std::move(pp));
    }
    for (const auto& x : spec.xobjects) p.xobjects.push_back(prepare_xobject(x));
    if (type3) p.type3 = prepare_type3(false);
    if (raised) p.type3_raised = prepare_type3(true);
    return p;
}

}  // namespace

std::vector<std::uint8_t> build_pdf(const DocSpec& spec) {
    // Must stay outside fz_try: text beyond Latin-1 throws a C++ exception here, which may not
    // leave a MuPDF block, and a MuPDF long jump would skip the destructors of strings still being
    // built.
    const Prepared prepared = prepare(spec);

    fz_context* ctx = builder_context();
    pdf_document* doc = nullptr;
    fz_buffer* out = nullptr;
    fz_output* os = nullptr;
    std::vector<std::uint8_t> bytes;
    unsigned char* data = nullptr;
    size_t len = 0;
    bool failed = false;
    fz_var(doc);
    fz_var(out);
    fz_var(os);
    fz_var(data);
    fz_var(len);
    fz_try(ctx) {
        doc = pdf_create_document(ctx);
        pdf_obj* fields = pdf_new_array(ctx, doc, 4);
        Shared shared;
        add_shared(ctx, doc, spec, prepared, shared);
        // Page dictionaries without Resources inherit the entry from the root of the page tree.
        if (spec.resources == DocSpec::Resources::Inherited) {
            pdf_obj* tree = pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/Pages");
            pdf_dict_put(ctx, tree, PDF_NAME(Resources), shared.resources);
        }
        for (const auto& p : prepared.pages) add_page(ctx, doc, spec, p, shared, fields);
        pdf_drop_obj(ctx, shared.image);
        pdf_drop_obj(ctx, shared.fonts);
        pdf_drop_obj(ctx, shared.resources);
        pdf_obj* root = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root));
        // A document without fields gets no AcroForm at all, not an empty one.
        if (pdf_array_len(ctx, fields) > 0) {
            pdf_obj* form = pdf_dict_put_dict(ctx, root, PDF_NAME(AcroForm), 1);
            pdf_dict_put(ctx, form, PDF_NAME(Fields), fields);
        }
        pdf_drop_obj(ctx, fields);
        if (!spec.outline.empty()) {
            pdf_obj* outlines = pdf_add_object_drop(ctx, doc, pdf_new_dict(ctx, doc, 4));
            pdf_dict_put(ctx, outlines, PDF_NAME(Type), PDF_NAME(Outlines));
            pdf_obj *first = nullptr, *last = nullptr;
            add_outline(ctx, doc, outlines, spec.outline, &first, &last);
            pdf_dict_put(ctx, outlines, PDF_NAME(First), first);
            pdf_dict_put(ctx, outlines, PDF_NAME(Last), last);
            // Makes the chain circular on purpose, to test readers against endless outlines. With
            // one entry, it becomes its own successor.
            if (spec.outline_loop) pdf_dict_put(ctx, last, PDF_NAME(Next), first);
            pdf_dict_put(ctx, root, PDF_NAME(Outlines), outlines);
            pdf_drop_obj(ctx, first);
            pdf_drop_obj(ctx, last);
            pdf_drop_obj(ctx, outlines);
        }
        out = fz_new_buffer(ctx, 4096);
        os = fz_new_output_with_buffer(ctx, out);
        pdf_write_options opts = pdf_default_write_options;
        opts.do_compress = spec.compress ? 1 : 0;
        pdf_write_document(ctx, doc, os, &opts);
        // Closing flushes what the output still holds, so it has to come before the buffer is
        // read.
        fz_close_output(ctx, os);
        // The data pointer leads into the buffer and is not a copy, so the buffer is kept until
        // the bytes have been copied out after the block.
        len = fz_buffer_storage(ctx, out, &data);
    }
    fz_always(ctx) {
        fz_drop_output(ctx, os);
        pdf_drop_document(ctx, doc);
    }
    // Only a flag is set here; the C++ exception is thrown once the MuPDF block is over and the
    // buffer has been dropped.
    fz_catch(ctx) { failed = true; }
    if (failed) {
        fz_drop_buffer(ctx, out);
        throw std::runtime_error("cannot build the test PDF");
    }
    bytes.assign(data, data + len);
    fz_drop_buffer(ctx, out);
    return bytes;
}

// The temporary DocSpec holds a copy of the pages and lives until the call returns, long enough
// for the pointers prepare takes.
std::vector<std::uint8_t> build_pdf(const std::vector<PageSpec>& pages) { return build_pdf(DocSpec{.pages = pages}); }

std::vector<std::uint8_t> hello_pdf() {
    PageSpec page;
    page.lines.push_back({72, 720, 24, "Hello Kelvra"});
    page.filled_box = true;
    return build_pdf({page});
}

// Objects are numbered by position from 1, so references inside the texts depend on their order,
// and the first must be the catalog the trailer names as Root. The texts are copied unchanged, so
// stream lengths in them have to be right already.
std::vector<std::uint8_t> raw_pdf(const std::vector<std::string>& objects, const std::string& trailer_extra) {
    std::string out = "%PDF-1.7\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        // The offset is taken before the object is written: the header is 9 bytes long, so object
        // 1 starts at 9.
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = out.size();
    // The count is one higher than the number of objects because entry 0, the head of the free
    // list, comes first.
    out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t offset : offsets) {
        char line[32];
        // An entry must be exactly 20 bytes, so the space before the line feed is needed. Offset 9
        // gives "0000000009 00000 n " and the line feed.
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R " + trailer_extra +
           " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return {out.begin(), out.end()};
}

}  // namespace kelvra::test
