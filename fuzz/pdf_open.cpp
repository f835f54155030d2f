// A PDF as the workspace opens it: page count and sizes, the outline and, for the first pages,
// text runs and form widgets as the view asks for them (serialised as they are sent), then every
// page's text as the text pipeline reads it. The input is the file.
//
// Property: each step gives a result or throws UserError with a message (the documented contract
// of every reader here); anything else, a crash or a hang is a fault.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>

#include "core/user_error.h"
#include "fuzz_input.h"
#include "pdf/outline.h"
#include "pdf/pdf_document.h"
#include "pdf/pdf_page.h"
#include "pdf/text_runs.h"
#include "pdf/widgets.h"
#include "text/page_text_extraction.h"

using namespace kelvra;

namespace {

// Pages whose runs and widgets are read: the view asks for the pages near the view only.
constexpr int kPagesInView = 3;

void read_page(const pdf::PdfDocument& doc, int index) {
    try {
        pdf::PdfPage page(doc, index);
        nlohmann::json runs = pdf::text_runs(page);
        (void)runs.dump();
        for (const auto& w : pdf::widgets(page)) (void)w.fieldName.size();
    } catch (const UserError& e) {
        fuzz::check(*e.what() != '\0', "a page error without a message");
    }
}

std::string open_and_read(std::shared_ptr<const pdf::Bytes> bytes) {
    auto pool = std::make_shared<pdf::DocumentPool>(bytes);
    int count = 0;
    {
        auto doc = pool->acquire();
        count = doc->page_count();
        fuzz::check(count > 0, "an open document without pages");
        auto infos = doc->page_infos();
        fuzz::check(static_cast<int>(infos.size()) == count, "page_infos does not cover every page");
        nlohmann::json outline = pdf::outline(*doc);
        (void)outline.dump();
        for (int i = 0; i < count && i < kPagesInView; ++i) read_page(*doc, i);
    }
    text::ExtractOptions options;
    options.max_workers = 1;
    auto texts = text::extractPageTexts(pool, options);
    fuzz::check(static_cast<int>(texts.size()) == count, "page texts do not cover every page");
    std::size_t chars = 0;
    for (const auto& t : texts) chars += t.content.size();
    return std::to_string(count) + " pages, " + std::to_string(chars) + " bytes of text";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string outcome;
    try {
        outcome = open_and_read(std::make_shared<const pdf::Bytes>(data, data + size));
    } catch (const UserError& e) {
        fuzz::check(*e.what() != '\0', "an error without a message");
        outcome = std::string("error: ") + e.what();
    }
    if (fuzz::verbose()) std::printf("  %s\n", outcome.c_str());
    return 0;
}
