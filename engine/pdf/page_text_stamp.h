#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

struct fz_context;
struct pdf_document;
struct pdf_obj;

namespace kelvra::pdf {

// One line of text to draw on a page in the standard Helvetica font.
struct TextStamp {
    int page = 0;          // 0-based
    double x = 0, y = 0;   // baseline origin, points from the lower-left corner of the media box
    double size = 8;
    std::string text;      // UTF-8; characters Helvetica (WinAnsi) cannot show are drawn as "?"
    double r = 0, g = 0, b = 0;
};

// A page's media box size in points (its /Rotate not applied).
struct MediaSize {
    double width = 0, height = 0;
};

// Adds lines of text on top of the pages of an existing PDF and saves the whole document, through
// the page writer (pdf/page_writer.h): the original content is wrapped in q/Q so whatever graphics
// state it leaves behind cannot move or recolour the added text, and resources shared with other
// pages are left as they were. A document encrypted with an empty user password is opened and saved
// with its encryption kept; one that needs a real password cannot be opened.
class PageTextStamper {
public:
    // Throws UserError with one of pdf/open_pdf.h's messages when the bytes cannot be opened.
    explicit PageTextStamper(std::span<const std::uint8_t> bytes);
    ~PageTextStamper();
    PageTextStamper(const PageTextStamper&) = delete;
    PageTextStamper& operator=(const PageTextStamper&) = delete;

    int page_count() const { return page_count_; }
    // Throws UserError("Page out of range") or when the page object cannot be read.
    MediaSize media_size(int index) const;

    // Queues one line; throws UserError when its page does not exist.
    void add(const TextStamp& stamp);
    // Writes the queued lines into their pages and returns the saved document.
    std::vector<std::uint8_t> save();

private:
    pdf_obj* page_object(int index) const;

    std::shared_ptr<const std::vector<std::uint8_t>> bytes_;
    fz_context* ctx_ = nullptr;
    pdf_document* doc_ = nullptr;
    int page_count_ = 0;
    std::map<int, std::vector<TextStamp>> queued_;  // by page; positions from the media box corner
};

}  // namespace kelvra::pdf
