#include "support/pdf_builder.h"

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <cmath>
#include <cstdio>
#include <iomanip>
#include <numbers>
#include <sstream>
#include <stdexcept>

#include "pdf/mupdf_context.h"

namespace kelvra::test {

namespace {

// UTF-8 → Latin-1 bytes, escaped for a PDF literal string.
std::string pdf_literal(const std::string& utf8) {
    std::string out;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        if (c >= 0xC0 && c <= 0xC3 && i + 1 < utf8.size()) {
            c = static_cast<unsigned char>(((c & 0x03) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3F));
        } else if (c >= 0x80) {
            throw std::invalid_argument("pdf_builder: text outside Latin-1");
        }
        if (c == '(' || c == ')' || c == '\\') out.push_back('\\');
        out.push_back(static_cast<char>(c));
    }
    return out;
}

// The content streams of one page, built before any MuPDF call.
std::vector<std::string> page_streams(const PageSpec& spec) {
    int count = 1;
    for (const auto& line : spec.lines) count = std::max(count, line.stream + 1);
    std::vector<std::ostringstream> parts(static_cast<std::size_t>(count));
    for (auto& p : parts) p << std::fixed << std::setprecision(4);  // PDF numbers have no exponent form
    auto& first = parts[0];
    if (spec.filled_box)
        first << "0.1 0.1 0.3 rg " << spec.width * 0.2 << ' ' << spec.height * 0.3 << ' ' << spec.width * 0.6 << ' '
              << spec.height * 0.4 << " re f 0 g\n";
    for (int i = 0; i < spec.image_draws; ++i) first << "q 40 0 0 40 " << 50 + 45 * i << " 50 cm /Im1 Do Q\n";
    for (int i = 0; i < spec.inline_images; ++i)
        first << "q 20 0 0 20 " << 50 + 25 * i << " 100 cm BI /W 1 /H 1 /CS /G /BPC 8 ID \x80 EI Q\n";
    for (const auto& line : spec.lines) {
        double rad = line.angle * std::numbers::pi / 180.0, c = std::cos(rad), s = std::sin(rad);
        auto& out = parts[static_cast<std::size_t>(line.stream)];
        out << "BT /" << (line.bold ? "F2 " : "F1 ") << line.size << " Tf " << (line.invisible ? "3 Tr " : "") << c
            << ' ' << s << ' ' << -s << ' ' << c << ' ' << line.x << ' ' << line.y << " Tm (" << pdf_literal(line.text)
            << ") Tj ET\n";
    }
    std::vector<std::string> streams;
    for (auto& p : parts) streams.push_back(p.str());
    return streams;
}

struct PreparedPage {
    const PageSpec* spec;
    std::vector<std::string> streams;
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
    pdf_obj* widget = pdf_add_object_drop(ctx, doc, pdf_new_dict(ctx, doc, 8));
    pdf_dict_put(ctx, widget, PDF_NAME(Type), PDF_NAME(Annot));
    pdf_dict_put(ctx, widget, PDF_NAME(Subtype), PDF_NAME(Widget));
    pdf_dict_put_rect(ctx, widget, PDF_NAME(Rect), fz_make_rect(f.x0, f.y0, f.x1, f.y1));
    pdf_dict_put(ctx, widget, PDF_NAME(P), page);
    pdf_dict_put_name(ctx, widget, PDF_NAME(FT), field_type(f.kind));
    if (!f.name.empty()) pdf_dict_put_text_string(ctx, widget, PDF_NAME(T), f.name.c_str());
    if (f.kind == FieldSpec::Kind::ListBox && f.values.size() > 1) pdf_dict_put_int(ctx, widget, PDF_NAME(Ff), 1 << 21);
    if (!f.values.empty()) {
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
    pdf_obj* annots = pdf_dict_get(ctx, page, PDF_NAME(Annots));
    if (!annots) annots = pdf_dict_put_array(ctx, page, PDF_NAME(Annots), 4);
    pdf_array_push(ctx, annots, widget);
    pdf_drop_obj(ctx, widget);
}

// Adds `items` as a chain under `parent`; returns the first and last entries through the pointers.
void add_outline(fz_context* ctx, pdf_document* doc, pdf_obj* parent, const std::vector<OutlineSpec>& items,
                 pdf_obj** first_out, pdf_obj** last_out) {
    pdf_obj* prev = nullptr;
    pdf_obj* first = nullptr;
    for (const auto& spec : items) {
        pdf_obj* item = pdf_add_object_drop(ctx, doc, pdf_new_dict(ctx, doc, 6));
        pdf_dict_put_text_string(ctx, item, PDF_NAME(Title), spec.title.c_str());
        pdf_dict_put(ctx, item, PDF_NAME(Parent), parent);
        if (spec.bold || spec.italic) pdf_dict_put_int(ctx, item, PDF_NAME(F), (spec.italic ? 1 : 0) | (spec.bold ? 2 : 0));
        if (spec.page > 0) {
            pdf_obj* dest = pdf_dict_put_array(ctx, item, PDF_NAME(Dest), 5);
            pdf_array_push(ctx, dest, pdf_lookup_page_obj(ctx, doc, spec.page - 1));
            pdf_array_push_name(ctx, dest, "XYZ");
            pdf_array_push(ctx, dest, PDF_NULL);
            pdf_array_push(ctx, dest, PDF_NULL);
            pdf_array_push(ctx, dest, PDF_NULL);
        }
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
            if (prev != first) pdf_drop_obj(ctx, prev);
        } else {
            first = item;
        }
        prev = item;
    }
    *first_out = first;
    *last_out = prev == first ? pdf_keep_obj(ctx, prev) : prev;
}

}  // namespace

std::vector<std::uint8_t> build_pdf(const DocSpec& spec) {
    std::vector<PreparedPage> prepared;
    for (const auto& page : spec.pages) prepared.push_back({&page, page_streams(page)});

    fz_context* ctx = pdf::thread_context();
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
        // One 2×2 RGB image shared by every page that draws images.
        pdf_obj* image = nullptr;
        {
            static const unsigned char pixels[12] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 0};
            fz_buffer* buf = fz_new_buffer_from_copied_data(ctx, pixels, sizeof pixels);
            pdf_obj* dict = pdf_new_dict(ctx, doc, 6);
            pdf_dict_put(ctx, dict, PDF_NAME(Type), PDF_NAME(XObject));
            pdf_dict_put(ctx, dict, PDF_NAME(Subtype), PDF_NAME(Image));
            pdf_dict_put_int(ctx, dict, PDF_NAME(Width), 2);
            pdf_dict_put_int(ctx, dict, PDF_NAME(Height), 2);
            pdf_dict_put(ctx, dict, PDF_NAME(ColorSpace), PDF_NAME(DeviceRGB));
            pdf_dict_put_int(ctx, dict, PDF_NAME(BitsPerComponent), 8);
            image = pdf_add_stream(ctx, doc, buf, dict, 0);
            pdf_drop_obj(ctx, dict);
            fz_drop_buffer(ctx, buf);
        }
        // Fonts shared by every page, as real documents do.
        pdf_obj* fonts = pdf_add_object_drop(ctx, doc, pdf_new_dict(ctx, doc, 2));
        const char* faces[][2] = {{"F1", "Helvetica"}, {"F2", "Helvetica-Bold"}};
        for (auto& face : faces) {
            fz_font* font = fz_new_base14_font(ctx, face[1]);
            pdf_obj* font_ref = pdf_add_simple_font(ctx, doc, font, PDF_SIMPLE_ENCODING_LATIN);
            fz_drop_font(ctx, font);
            pdf_dict_puts_drop(ctx, fonts, face[0], font_ref);
        }
        for (const auto& p : prepared) {
            const PageSpec& ps = *p.spec;
            pdf_obj* resources = pdf_new_dict(ctx, doc, 2);
            pdf_dict_put(ctx, resources, PDF_NAME(Font), fonts);
            if (ps.image_draws > 0) {
                pdf_obj* xobjects = pdf_dict_put_dict(ctx, resources, PDF_NAME(XObject), 1);
                pdf_dict_puts(ctx, xobjects, "Im1", image);
            }
            const std::string& s0 = p.streams[0];
            fz_buffer* contents = fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(s0.data()), s0.size());
            fz_rect box = fz_make_rect(0, 0, static_cast<float>(ps.width), static_cast<float>(ps.height));
            pdf_obj* page = pdf_add_page(ctx, doc, box, ps.rotate, resources, contents);
            fz_drop_buffer(ctx, contents);
            if (ps.crop_box.size() == 4)
                pdf_dict_put_rect(ctx, page, PDF_NAME(CropBox),
                                  fz_make_rect(static_cast<float>(ps.crop_box[0]), static_cast<float>(ps.crop_box[1]),
                                               static_cast<float>(ps.crop_box[2]), static_cast<float>(ps.crop_box[3])));
            if (p.streams.size() > 1) {
                pdf_obj* list = pdf_new_array(ctx, doc, static_cast<int>(p.streams.size()));
                for (const auto& s : p.streams) {
                    fz_buffer* b = fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(s.data()), s.size());
                    pdf_array_push_drop(ctx, list, pdf_add_stream(ctx, doc, b, nullptr, 0));
                    fz_drop_buffer(ctx, b);
                }
                pdf_dict_put_drop(ctx, page, PDF_NAME(Contents), list);
            }
            for (const auto& f : ps.fields) add_field(ctx, doc, page, fields, f);
            pdf_insert_page(ctx, doc, -1, page);
            pdf_drop_obj(ctx, page);
            pdf_drop_obj(ctx, resources);
        }
        pdf_drop_obj(ctx, image);
        pdf_drop_obj(ctx, fonts);
        pdf_obj* root = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root));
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
        fz_close_output(ctx, os);
        len = fz_buffer_storage(ctx, out, &data);
    }
    fz_always(ctx) {
        fz_drop_output(ctx, os);
        pdf_drop_document(ctx, doc);
    }
    fz_catch(ctx) { failed = true; }
    if (failed) {
        fz_drop_buffer(ctx, out);
        throw std::runtime_error("cannot build the test PDF");
    }
    bytes.assign(data, data + len);
    fz_drop_buffer(ctx, out);
    return bytes;
}

std::vector<std::uint8_t> build_pdf(const std::vector<PageSpec>& pages) { return build_pdf(DocSpec{pages, {}, false, false}); }

std::vector<std::uint8_t> hello_pdf() {
    PageSpec page;
    page.lines.push_back({72, 720, 24, "Hello Kelvra"});
    page.filled_box = true;
    return build_pdf({page});
}

std::vector<std::uint8_t> raw_pdf(const std::vector<std::string>& objects, const std::string& trailer_extra) {
    std::string out = "%PDF-1.7\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = out.size();
    out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t offset : offsets) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R " + trailer_extra +
           " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return {out.begin(), out.end()};
}

}  // namespace kelvra::test
