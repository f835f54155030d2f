#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace kelvra::test {

struct TextLine {
    double x = 72, y = 720;  // baseline origin, PDF user space
    double size = 12;
    std::string text;        // UTF-8, characters U+0000–U+00FF only (written in Latin-1)
    bool bold = false;
    double angle = 0;        // degrees, counter-clockwise about the origin
    int stream = 0;          // which of the page's content streams draws the line
    bool invisible = false;  // render mode 3, as OCR layers draw
    // Vertical: Helvetica's glyphs written top to bottom (an embedded CID font, Identity-V).
    // Type3: a filled box per letter or digit (a space draws nothing); Type3Raised: the same
    // boxes drawn 2 em above the baseline, away from where their advance says they are.
    enum class Face { Helvetica, Vertical, Type3, Type3Raised };
    Face face = Face::Helvetica;
};

// An XObject (or tiling pattern) of the document, named `name` in its resources. `marker` is
// stored in it verbatim (an image's samples; a marked-content string in a form or pattern), so
// a test can look for its bytes in a produced file.
struct XObjectSpec {
    enum class Kind { Image, Form, Pattern };
    std::string name;
    Kind kind = Kind::Form;
    std::string marker;
    bool own_resources = true;  // Form, Pattern: resources of its own, else none (it uses its user's)
    std::string paints;         // Form, Pattern: the name of another XObject it draws
};

// A form field with one widget on the page.
struct FieldSpec {
    enum class Kind { Text, Checkbox, ListBox };
    Kind kind = Kind::Text;
    std::string name;                 // partial name (/T); empty: the field has none
    std::string parent;               // when set, the field is the kid of a parent field of this name
    std::vector<std::string> values;  // /V: none → absent; Text: one string; Checkbox: the state name;
                                      // ListBox: a string, or an array when more than one
    double x0 = 72, y0 = 72, x1 = 240, y1 = 92;
};

struct PageSpec {
    double width = 612, height = 792;
    int rotate = 0;  // the page's /Rotate
    std::vector<TextLine> lines;
    bool filled_box = false;  // a dark rectangle covering the middle of the page
    std::vector<FieldSpec> fields;
    int image_draws = 0;    // times one image XObject is drawn
    int inline_images = 0;  // inline images drawn
    std::vector<double> crop_box;  // x0, y0, x1, y1 of a /CropBox; empty: none
    std::vector<double> media_box;  // x0, y0, x1, y1; empty: 0 0 width height
    // Opaque black rectangles (x0, y0, x1, y1) painted after everything else the page draws.
    std::vector<std::vector<double>> covers;
    // Names of the document's XObjects (DocSpec::xobjects) this page paints, 60 points square
    // each, side by side from (60, 600); a pattern fills its square.
    std::vector<std::string> paints;
    // When set: a Square annotation at (60, 500) whose appearance paints this XObject, with the
    // page's resource dictionary as the appearance's resources.
    std::string annotation_paints;
};

struct OutlineSpec {
    std::string title;  // UTF-8
    int page = 0;       // 1-based destination; 0: none
    bool bold = false, italic = false;
    std::vector<OutlineSpec> children;
};

struct DocSpec {
    std::vector<PageSpec> pages;
    std::vector<OutlineSpec> outline;
    bool outline_loop = false;  // the last top-level entry's /Next points back to the first
    bool compress = false;      // Flate-compress the streams
    std::vector<XObjectSpec> xobjects;
    // PerPage: each page has a resource dictionary of its own (sharing the fonts); Shared: every
    // page refers to one dictionary; Inherited: the pages have none and inherit the page tree's.
    // In every mode the resources name all of the document's XObjects.
    enum class Resources { PerPage, Shared, Inherited };
    Resources resources = Resources::PerPage;
};

// Writes a PDF through MuPDF (Helvetica text at known positions, form fields, images, outline).
std::vector<std::uint8_t> build_pdf(const DocSpec& doc);
std::vector<std::uint8_t> build_pdf(const std::vector<PageSpec>& pages);

// A one-page document saying "Hello Kelvra".
std::vector<std::uint8_t> hello_pdf();

// A PDF written by hand, for structures the builder refuses to make (damaged or forged ones):
// `objects` are the bodies of objects 1..n, object 1 is the catalog; the cross-reference offsets
// are computed. `trailer_extra` is added to the trailer dictionary ("/Encrypt 4 0 R").
std::vector<std::uint8_t> raw_pdf(const std::vector<std::string>& objects, const std::string& trailer_extra = "");

}  // namespace kelvra::test
