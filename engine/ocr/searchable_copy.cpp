#include "ocr/searchable_copy.h"

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <algorithm>
#include <cmath>

#include "core/log.h"
#include "core/user_error.h"
#include "core/utf8.h"
#include "editing/edit_document.h"
#include "ocr/word_lines.h"
#include "pdf/mupdf_try.h"
#include "pdf/page_writer.h"
#include "storage/ocr_cache_store.h"

namespace kelvra::ocr {

namespace {

constexpr const char* kLogTag = "pdfMakeSearchable";

std::string trimmed(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return std::string(s);
}

// The page as displayed (crop box, rotation): its size, and the matrix from its coordinates
// (points, origin bottom-left) to the page's user space.
struct DisplayedPage {
    double width = 0, height = 0;
    fz_matrix to_user = fz_identity;

    fz_point user_point(double x, double y) const { return fz_transform_point_xy(x, height - y, to_user); }
    // Text matrix for upright text (as displayed) with its origin at (x, y), widened by `stretch`.
    std::string text_matrix(double x, double y, double stretch) const {
        const fz_point right = fz_transform_vector(fz_make_point(static_cast<float>(stretch), 0), to_user);
        const fz_point up = fz_transform_vector(fz_make_point(0, -1), to_user);
        const fz_point at = user_point(x, y);
        return pdf::pdf_num(right.x) + ' ' + pdf::pdf_num(right.y) + ' ' + pdf::pdf_num(up.x) + ' ' +
               pdf::pdf_num(up.y) + ' ' + pdf::pdf_num(at.x) + ' ' + pdf::pdf_num(at.y) + " Tm";
    }
};

DisplayedPage displayed_page(fz_context* ctx, pdf_obj* page) {
    fz_rect box = fz_empty_rect;
    fz_matrix ctm = fz_identity;
    pdf::mupdf(ctx, [&](fz_context* c) noexcept { pdf_page_obj_transform(c, page, &box, &ctm); });
    const fz_rect shown = fz_transform_rect(box, ctm);
    return {shown.x1 - shown.x0, shown.y1 - shown.y0, fz_invert_matrix(fz_concat(ctm, fz_translate(-shown.x0, -shown.y0)))};
}

// Invisible Helvetica text on one page, placed in the page's displayed coordinates.
class InvisibleText {
public:
    InvisibleText(pdf::DocumentResources& res, pdf::PageWriter& page, const DisplayedPage& shown)
        : res_(res), page_(page), font_(page.font_name(res.standard_font(pdf::StandardFont::Helvetica))), shown_(shown) {}

    void draw(std::string_view text, double x, double y, double size) {
        show(pdf::pdf_hex(core::encode_win_ansi(text)) + " Tj", x, y, size, 1);
    }

    // A recognised line as one text: widened or narrowed so that its words are as wide as their
    // boxes whatever font was scanned, and each word moved (TJ offsets) to start where its box
    // starts, so that wide gaps (table columns, justified text) keep every word on its picture.
    void draw_line(const WordLine& line, double size) {
        double boxes = 0, natural = 0;
        for (const auto& word : line.words) {
            boxes += word.width;
            natural += width(core::encode_win_ansi(word.text), size);
        }
        const double stretch = natural > 0 && boxes > 0 ? std::clamp(boxes / natural, 0.25, 4.0) : 1;
        const double space = width(" ", size);
        std::string shown = "[";
        double pen = 0;  // from the line's start, in points before the stretch
        for (std::size_t i = 0; i < line.words.size(); ++i) {
            const auto& word = line.words[i];
            const std::string bytes = core::encode_win_ansi(i ? " " + word.text : word.text);
            if (i > 0) {
                const double target = (word.x - line.x) / stretch - space;  // where its space starts
                if (std::abs(target - pen) > 0.01) shown += pdf::pdf_num((pen - target) * 1000 / size) + ' ';
                pen = target;
            }
            shown += pdf::pdf_hex(bytes) + ' ';
            pen += width(bytes, size);
        }
        show(shown + "] TJ", line.x, line.y, size, stretch);
    }

private:
    double width(std::string_view win_ansi, double size) const {
        return res_.text_width(pdf::StandardFont::Helvetica, win_ansi, size);
    }
    void show(const std::string& operation, double x, double y, double size, double stretch) {
        page_.ops() += "q BT 3 Tr /" + font_ + ' ' + pdf::pdf_num(size) + " Tf " + shown_.text_matrix(x, y, stretch) +
                       ' ' + operation + " ET Q\n";
    }

    pdf::DocumentResources& res_;
    pdf::PageWriter& page_;
    std::string font_;
    const DisplayedPage& shown_;
};

// Word boxes scaled to the displayed page, their texts normalised, empty ones dropped.
std::vector<OcrWordBox> page_boxes(const OcrPageEntry& entry, const DisplayedPage& shown) {
    const double fx = entry.pageWidth && *entry.pageWidth > 0 ? shown.width / *entry.pageWidth : 1;
    const double fy = entry.pageHeight && *entry.pageHeight > 0 ? shown.height / *entry.pageHeight : 1;
    std::vector<OcrWordBox> boxes;
    for (const auto& b : entry.wordBoxes) {
        std::string text = trimmed(normalize_ocr_text(b.text));
        if (text.empty()) continue;
        boxes.push_back({std::move(text), b.x * fx, b.y * fy, b.width * fx, b.height * fy, b.confidence});
    }
    return boxes;
}

void embed_page(pdf::DocumentResources& res, pdf_obj* page_obj, const OcrPageEntry& entry, const std::string& text) {
    const DisplayedPage shown = displayed_page(res.ctx(), page_obj);
    pdf::PageWriter page(res, page_obj);
    InvisibleText layer(res, page, shown);
    if (!entry.wordBoxes.empty()) {
        for (const auto& line : group_lines(page_boxes(entry, shown))) {
            try {
                layer.draw_line(line, std::min(24.0, std::max(4.0, line.height)));
            } catch (const std::exception&) {
                // a line that cannot be drawn is left out; the page text below still carries it
            }
        }
    }
    layer.draw(text, 4, shown.height - 10, 6);
    page.commit();
}

}  // namespace

OcrPageEntry searchable_entry(const storage::OcrEntry& record) {
    OcrPageEntry entry{record.text, {}, record.pageWidth, record.pageHeight};
    if (!record.wordBoxes) return entry;
    for (const auto& b : *record.wordBoxes) {
        if (!b.is_object()) continue;
        const auto number = [&b](const char* key) {
            auto it = b.find(key);
            return it != b.end() && it->is_number() ? std::optional<double>(it->get<double>()) : std::nullopt;
        };
        const auto text = b.find("text");
        const auto x = number("x"), y = number("y"), w = number("width"), h = number("height");
        if (text == b.end() || !text->is_string() || !x || !y || !w || !h) continue;
        entry.wordBoxes.push_back({text->get<std::string>(), *x, *y, *w, *h, number("confidence").value_or(0)});
    }
    return entry;
}

core::Bytes applySearchableOcr(const core::Bytes& pdf, const std::map<int, OcrPageEntry>& pages) {
    if (pages.empty()) return pdf;
    auto doc = editing::EditDocument::load(pdf);
    {
        pdf::DocumentResources res(doc.ctx(), doc.doc());
        for (const auto& [number, entry] : pages) {
            const std::string text = trimmed(normalize_ocr_text(entry.text));
            if (text.empty()) continue;
            if (number < 1 || number > doc.page_count()) {
                core::log_tagged(kLogTag, "page " + std::to_string(number) + " out of range");
                continue;
            }
            try {
                embed_page(res, doc.page_object(number - 1), entry, text);
            } catch (const std::exception& e) {
                core::log_tagged(kLogTag, "failed to embed text on page " + std::to_string(number) + ": " + e.what());
            }
        }
    }
    return doc.save();
}

std::string searchableFilename(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos) return std::string(name) + " (searchable).pdf";
    return std::string(name.substr(0, dot)) + " (searchable)" + std::string(name.substr(dot));
}

}  // namespace kelvra::ocr
