// The editor's load, page copy and save, and the whole-document operations built on them.
// Input: 33 bytes of parameters (operation, pages, rotation, metadata texts), then the file.
//
// Property: an operation either throws UserError or returns a document that the viewer opens,
// with the pages the operation promises.
#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "core/user_error.h"
#include "editing/edit_document.h"
#include "editing/page_operations.h"
#include "fuzz_input.h"
#include "pdf/pdf_document.h"

using namespace kelvra;
using editing::Bytes;

namespace {

// Page count of a result as the viewer sees it; a result it cannot open breaks the property.
int viewer_pages(const Bytes& result, const char* operation) {
    try {
        return pdf::PdfDocument(std::make_shared<const Bytes>(result)).page_count();
    } catch (const UserError& e) {
        fuzz::fail(std::string(operation) + " wrote a document the viewer cannot open: " + e.what());
    }
}

// Page count of the input as the viewer sees it; UserError when it is no readable PDF.
int input_pages(const Bytes& input) { return pdf::PdfDocument(std::make_shared<const Bytes>(input)).page_count(); }

// Copies the listed pages (0-based, repeats allowed) into a new document, as extraction and
// redaction do.
void copy_pages(const Bytes& input, const std::vector<int>& picks) {
    auto source = editing::EditDocument::load(input);
    const int count = source.page_count();
    auto out = editing::EditDocument::create(source);
    int copied = 0;
    for (int p : picks) {
        if (count == 0) break;
        out.copy_page_from(source, p % count);
        ++copied;
    }
    const int pages = viewer_pages(out.save(), "copying pages");
    fuzz::check(pages == std::max(copied, 1), "a copy lost or gained pages");
}

void run(fuzz::FuzzInput& in, const Bytes& input) {
    const int operation = in.byte() % 6;
    std::vector<int> pages;  // 1-based, as the commands take them
    for (int i = in.byte() % 5; i > 0; --i) pages.push_back(in.in_range(-1, 6));
    switch (operation) {
    case 0: {
        std::vector<int> picks;
        for (int p : pages) picks.push_back(p < 0 ? 0 : p);
        copy_pages(input, picks);
        break;
    }
    case 1: {
        const int before = input_pages(input);
        fuzz::check(viewer_pages(editing::merge_pdfs({input, input}), "merging") == 2 * before,
                    "merging a document with itself did not double its pages");
        break;
    }
    case 2: {
        const int before = input_pages(input);
        const int degrees = 90 * in.in_range(-4, 4);
        fuzz::check(viewer_pages(editing::rotate_pages(input, degrees, pages), "rotating") == before,
                    "rotating changed the page count");
        break;
    }
    case 3: {
        const int before = input_pages(input);
        const int after = viewer_pages(editing::delete_pages(input, pages), "deleting pages");
        std::set<int> valid;
        for (int p : pages)
            if (p >= 1 && p <= before) valid.insert(p);
        fuzz::check(after == before - static_cast<int>(valid.size()), "deleting pages removed the wrong number");
        break;
    }
    case 4: {
        const int before = input_pages(input);
        fuzz::check(viewer_pages(editing::compress_pdf(input), "compressing") == before,
                    "compressing changed the page count");
        break;
    }
    default: {
        editing::MetadataUpdate update;
        update.title = in.text(12);
        update.author = in.text(12);
        const int before = input_pages(input);
        fuzz::check(viewer_pages(editing::set_metadata(input, update), "writing metadata") == before,
                    "writing metadata changed the page count");
        break;
    }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::FuzzInput in(data, size);
    // operation, page count, four pages, rotation, two 12-byte texts with their lengths
    std::uint8_t params[1 + 1 + 4 + 1 + 13 + 13];
    for (auto& p : params) p = in.byte();
    const Bytes input = in.rest_bytes();
    fuzz::FuzzInput args(params, sizeof params);
    try {
        run(args, input);
    } catch (const UserError& e) {
        fuzz::check(*e.what() != '\0', "an error without a message");
    }
    return 0;
}
