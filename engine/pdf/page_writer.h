#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct fz_context;
struct fz_font;
struct pdf_document;
struct pdf_obj;

namespace kelvra::pdf {

// The four standard fonts the editor writes with: referenced by name, never embedded, WinAnsi text.
enum class StandardFont { Helvetica, HelveticaBold, TimesRoman, Courier };

// A font program added to the document (TrueType or OpenType), shown through glyph ids.
struct CustomFont {
    pdf_obj* ref = nullptr;  // borrowed from DocumentResources
    fz_font* font = nullptr;
};

// An image XObject and its size in pixels.
struct ImageObject {
    pdf_obj* ref = nullptr;  // borrowed from DocumentResources
    int width = 0, height = 0;
};

// What one editing call adds to a document: fonts, graphics states and images, each created once
// and shared by every page that uses it. Same thread rules as the document.
class DocumentResources {
public:
    DocumentResources(fz_context* ctx, pdf_document* doc);
    ~DocumentResources();
    DocumentResources(const DocumentResources&) = delete;
    DocumentResources& operator=(const DocumentResources&) = delete;

    fz_context* ctx() const { return ctx_; }
    pdf_document* doc() const { return doc_; }

    pdf_obj* standard_font(StandardFont font);
    // Width of WinAnsi bytes in `font` at `size`, from the font's standard metrics.
    double text_width(StandardFont font, std::string_view win_ansi, double size);
    // A graphics state with these fill and stroke opacities (0..1).
    pdf_obj* opacity(double fill, double stroke);
    // Throws UserError with the library's message when MuPDF cannot read the font.
    CustomFont custom_font(const std::vector<std::uint8_t>& program);
    // PNG or JPEG bytes (MuPDF detects which). Throws UserError when they are not an image.
    ImageObject image(const std::vector<std::uint8_t>& bytes);

private:
    // A new object of the document: a dictionary `fill` puts the entries of (MuPDF calls only),
    // kept until this is destroyed.
    template <class Fill>
    pdf_obj* add_object(Fill&& fill);
    // Runs `use` (MuPDF calls only) on a MuPDF buffer holding a copy of `bytes`.
    template <class Use>
    void from_bytes(const std::vector<std::uint8_t>& bytes, Use&& use);

    struct Metrics {
        fz_font* font = nullptr;
        std::array<double, 256> widths{};  // per WinAnsi byte, in ems
    };
    const Metrics& metrics(StandardFont font);

    fz_context* ctx_;
    pdf_document* doc_;
    std::map<StandardFont, pdf_obj*> fonts_;
    std::map<StandardFont, Metrics> metrics_;
    std::map<std::pair<double, double>, pdf_obj*> states_;
    std::vector<pdf_obj*> kept_;
    std::vector<fz_font*> custom_fonts_;
};

// The engine's one way to add to a page: graphics appended on top of what it shows. The old
// content is wrapped in q … Q so its graphics state cannot leak into ours, and the resources we
// draw with get names unused on the page. A resource dictionary the page shares with other pages
// (one indirect dictionary several pages name, or one inherited from the page tree) is never
// written to: the page first gets a copy of its own, and so does each category dictionary
// (/Font, /ExtGState, /XObject) we add to, so other pages keep exactly what they had.
class PageWriter {
public:
    PageWriter(DocumentResources& resources, pdf_obj* page);

    // The media box: lower-left corner and size.
    double x0() const { return x0_; }
    double y0() const { return y0_; }
    double width() const { return width_; }
    double height() const { return height_; }

    // The page's resource name for `ref` (a font, graphics state or image), adding it on first use.
    std::string font_name(pdf_obj* ref) { return name_for("Font", "KF", ref); }
    std::string state_name(pdf_obj* ref) { return name_for("ExtGState", "KG", ref); }
    std::string image_name(pdf_obj* ref) { return name_for("XObject", "KI", ref); }

    // Content-stream operators to append.
    std::string& ops() { return ops_; }
    // Writes the operators into the page; nothing happens when there are none.
    void commit();

private:
    std::string name_for(const char* category, const char* prefix, pdf_obj* ref);

    DocumentResources* res_;
    pdf_obj* page_;
    pdf_obj* resources_ = nullptr;  // the page's own, direct
    std::set<std::string> own_categories_;  // category dictionaries already copied onto the page

    double x0_ = 0, y0_ = 0, width_ = 612, height_ = 792;
    std::map<std::pair<std::string, pdf_obj*>, std::string> names_;
    std::string ops_;
};

// A number for a content stream (no exponent form, at most 4 decimals).
std::string pdf_num(double v);
// Bytes as a PDF hex string, <…>.
std::string pdf_hex(std::string_view bytes);

}  // namespace kelvra::pdf
