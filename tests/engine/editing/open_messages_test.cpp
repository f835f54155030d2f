// Every way the engine opens a PDF fails on the same files with the same message: the view's
// reader, the editor's loader, the text stamper of the annotation export and the qpdf pass of a
// save. The texts are those the view words its notices from.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "core/user_error.h"
#include "editing/edit_document.h"
#include "editing/object_streams.h"
#include "pdf/open_pdf.h"
#include "pdf/page_text_stamp.h"
#include "pdf/pdf_document.h"
#include "support/pdf_builder.h"
#include "support/pdf_tools.h"

namespace kelvra::editing {
namespace {

Bytes bytes_of(const std::string& s) { return Bytes(s.begin(), s.end()); }

TEST(OpenMessages, EveryOpenPathGivesTheSameMessage) {
    const Bytes good = test::hello_pdf();
    const std::string encrypted = test::run_on_pdf("qpdf --encrypt user-secret owner-secret 256 -- {} -", good, true).output;
    ASSERT_EQ(encrypted.rfind("%PDF", 0), 0u) << "qpdf could not encrypt the sample";

    struct Case {
        const char* name;
        Bytes bytes;
        const char* message;
    } cases[] = {
        {"empty", {}, "The PDF file is empty"},
        {"not a PDF", bytes_of("Hello, this is a text file.\n"), "Invalid PDF structure"},
        {"encrypted with a user password", bytes_of(encrypted), "This PDF is password-protected"},
        {"truncated after the header", Bytes(good.begin(), good.begin() + 9), "Invalid PDF structure"},
        {"damaged: an object cut short", bytes_of("%PDF-1.7\n1 0 obj\n<<"), "Invalid PDF structure"},
        {"no pages",
         test::raw_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"}),
         "Invalid PDF structure"},
    };
    struct Path {
        const char* name;
        std::function<void(const Bytes&)> open;
    } paths[] = {
        {"view", [](const Bytes& b) { pdf::PdfDocument doc(std::make_shared<const pdf::Bytes>(b)); }},
        {"editor", [](const Bytes& b) { EditDocument::load(b); }},
        {"editor alongside another",
         [](const Bytes& b) {
             EditDocument other = EditDocument::create();
             EditDocument::load(b, other);
         }},
        {"text stamper", [](const Bytes& b) { pdf::PageTextStamper stamper(b); }},
        {"qpdf pass", [](const Bytes& b) { pack_object_streams(b); }},
    };
    for (const auto& c : cases) {
        for (const auto& path : paths) {
            SCOPED_TRACE(std::string(c.name) + " through the " + path.name);
            try {
                path.open(c.bytes);
                ADD_FAILURE() << "opened";
            } catch (const UserError& e) {
                EXPECT_STREQ(e.what(), c.message);
            }
        }
    }
    // The good file opens everywhere.
    for (const auto& path : paths) EXPECT_NO_THROW(path.open(good)) << path.name;
}

}  // namespace
}  // namespace kelvra::editing
