#include "support/pdf_builder.h"

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <sstream>
#include <stdexcept>

#include "pdf/mupdf_context.h"

namespace kelvra::test {

namespace {
std::string escape_pdf_string(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '(' || c == ')' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    return out;
}
}  // namespace

std::vector<std::uint8_t> build_pdf(const std::vector<PageSpec>& pages) {
    fz_context* ctx = pdf::thread_context();
    pdf_document* doc = nullptr;
    fz_buffer* out = nullptr;
    fz_output* os = nullptr;
    std::vector<std::uint8_t> bytes;
    bool failed = false;
    fz_var(doc);
    fz_var(out);
    fz_var(os);
    fz_try(ctx) {
        doc = pdf_create_document(ctx);
        for (const auto& spec : pages) {
            pdf_obj* resources = pdf_new_dict(ctx, doc, 1);
            pdf_obj* fonts = pdf_dict_put_dict(ctx, resources, PDF_NAME(Font), 2);
            const char* faces[][2] = {{"F1", "Helvetica"}, {"F2", "Helvetica-Bold"}};
            for (auto& face : faces) {
                fz_font* font = fz_new_base14_font(ctx, face[1]);
                pdf_obj* font_ref = pdf_add_simple_font(ctx, doc, font, PDF_SIMPLE_ENCODING_LATIN);
                fz_drop_font(ctx, font);
                pdf_dict_puts_drop(ctx, fonts, face[0], font_ref);
            }

            std::ostringstream content;
            if (spec.filled_box)
                content << "0.1 0.1 0.3 rg " << spec.width * 0.2 << ' ' << spec.height * 0.3 << ' '
                        << spec.width * 0.6 << ' ' << spec.height * 0.4 << " re f\n";
            for (const auto& line : spec.lines)
                content << "BT /" << (line.bold ? "F2 " : "F1 ") << line.size << " Tf " << line.x << ' ' << line.y << " Td ("
                        << escape_pdf_string(line.text) << ") Tj ET\n";
            std::string text = content.str();
            fz_buffer* contents = fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(text.data()), text.size());
            fz_rect box = fz_make_rect(0, 0, static_cast<float>(spec.width), static_cast<float>(spec.height));
            pdf_obj* page = pdf_add_page(ctx, doc, box, spec.rotate, resources, contents);
            pdf_insert_page(ctx, doc, -1, page);
            pdf_drop_obj(ctx, page);
            pdf_drop_obj(ctx, resources);
            fz_drop_buffer(ctx, contents);
        }
        out = fz_new_buffer(ctx, 4096);
        os = fz_new_output_with_buffer(ctx, out);
        pdf_write_options opts = pdf_default_write_options;
        pdf_write_document(ctx, doc, os, &opts);
        fz_close_output(ctx, os);
        unsigned char* data = nullptr;
        size_t len = fz_buffer_storage(ctx, out, &data);
        bytes.assign(data, data + len);
    }
    fz_always(ctx) {
        fz_drop_output(ctx, os);
        fz_drop_buffer(ctx, out);
        pdf_drop_document(ctx, doc);
    }
    fz_catch(ctx) { failed = true; }
    if (failed) throw std::runtime_error("cannot build the test PDF");
    return bytes;
}

std::vector<std::uint8_t> hello_pdf() {
    PageSpec page;
    page.lines.push_back({72, 720, 24, "Hello Kelvra"});
    page.filled_box = true;
    return build_pdf({page});
}

}  // namespace kelvra::test
