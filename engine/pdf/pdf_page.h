#pragma once

struct fz_page;

namespace kelvra::pdf {

class PdfDocument;

// One loaded page of a PdfDocument, released when destroyed. Same thread rules as the document:
// use it only on the thread that holds the document.
class PdfPage {
public:
    // Throws UserError("Failed to read page N") when the page cannot be loaded.
    PdfPage(const PdfDocument& doc, int index);
    ~PdfPage();
    PdfPage(const PdfPage&) = delete;
    PdfPage& operator=(const PdfPage&) = delete;

    fz_page* handle() const { return page_; }
    const PdfDocument& document() const { return *doc_; }
    int index() const { return index_; }  // 0-based

private:
    const PdfDocument* doc_;
    fz_page* page_ = nullptr;
    int index_;
};

}  // namespace kelvra::pdf
