// The annotation commands as the view calls them: passphrase switches and the notes export.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "host_bridge/engine.h"
#include "pdf/pdf_document.h"
#include "support/command_calls.h"
#include "support/pdf_builder.h"
#include "support/temp_dir.h"
#include "text/file_hash.h"
#include "viewing/document_session.h"

using namespace kelvra;
using nlohmann::json;

namespace {

// Drives a real engine over a temporary folder through its command table, with JSON in and JSON
// out, as the view does. One test switches between automatic and custom encryption and checks
// which annotations are listed; the other exports them and reads the result back from the blob
// store. Both save a highlight under a file hash first, and only the annotated PDF export also
// needs the matching document to be open.
class AnnotationCommands : public testing::Test {
protected:
    // Lets the session finish its work before the engine, and then the folder under it, are
    // destroyed.
    void TearDown() override { engine.session().wait_idle(); }

    json call(const std::string& name, const json& args = json::object()) { return engine.commands().call(name, args); }
    std::string error_of(const std::string& name, const json& args) {
        return test::command_error(engine.commands(), name, args);
    }
    // Opens a two-page document as the current one; returns its identity.
    std::string open_document() {
        // The hash is taken from the same bytes that the session loads, so annotations saved under
        // it belong to the open document.
        auto bytes = test::build_pdf({test::PageSpec{}, test::PageSpec{}});
        engine.session().loadPdf(bytes, "report.pdf", "application/pdf");
        return text::computeFileHash(bytes);
    }
    // Carries no text, which is why the Markdown export prints "(no text)" for it. Page 2 is the
    // last page of the document that open_document() builds.
    json highlight(const std::string& hash) {
        return {{"fileHash", hash}, {"page", 2}, {"type", "highlight"},
                {"rect", {{"x", 1}, {"y", 2}, {"w", 3}, {"h", 4}}}, {"color", "#FFEB3B"}};
    }
    json export_args(const std::string& hash, const std::string& format) {
        // Date and time are passed in as fixed strings, so the exported text can be compared
        // exactly.
        return {{"fileHash", hash},         {"fileName", "report.pdf"},     {"format", format},
                {"includeHighlights", true}, {"includeNotes", true},        {"includeSummary", true},
                {"exportedDate", "15/12/2026"}, {"exportedTime", "06:00"}};
    }

    // Must stay above the engine: members are built in order and destroyed in reverse, so the
    // folder exists for the engine's whole life.
    test::TempDir dir;
    host_bridge::Engine engine{dir.path()};
};

}  // namespace

TEST_F(AnnotationCommands, AutomaticCustomAutomaticHidesAndShowsAHighlight) {
    // A made-up hash is enough, since saving and listing go by hash and need no open document.
    const std::string hash(64, 'e');
    call("annotations.save", {{"annotation", highlight(hash)}});
    ASSERT_EQ(call("annotations.list", {{"fileHash", hash}}).size(), 1u);
    // Custom mode without a passphrase yet: the list is empty rather than an error, while the
    // export is refused.
    call("encryption.useCustom");
    EXPECT_TRUE(call("annotations.list", {{"fileHash", hash}}).empty());
    EXPECT_EQ(error_of("annotations.export", export_args(hash, "markdown")),
              "Please load a PDF and configure encryption (click \"Auto-Secured\" or \"Custom Key\" in the header)");
    // Now there is a key, but the highlight was saved under the automatic one, so it stays hidden
    // until the switch back.
    call("encryption.setCustomPassphrase", {{"passphrase", "Custom-pass-1"}});
    EXPECT_TRUE(call("annotations.list", {{"fileHash", hash}}).empty());
    call("encryption.useAuto");
    EXPECT_EQ(call("annotations.list", {{"fileHash", hash}}).size(), 1u);
}

TEST_F(AnnotationCommands, ExportGivesABlobNamedForTheDocument) {
    auto hash = open_document();
    call("annotations.save", {{"annotation", highlight(hash)}});

    auto md = call("annotations.export", export_args(hash, "markdown"));
    EXPECT_EQ(md["mediaType"], "text/markdown;charset=utf-8");
    // The name starts with the file name less its ".pdf"; the rest is left open by comparing just
    // the prefix.
    EXPECT_EQ(md["name"].get<std::string>().rfind("report_export_", 0), 0u) << md;
    // The reply holds a blob id instead of the content, which is fetched separately.
    auto blob = engine.blobs().get(md["blob"]);
    ASSERT_TRUE(blob);
    std::string text(blob->bytes->begin(), blob->bytes->end());
    EXPECT_NE(text.find("**Exported:** 15/12/2026 at 06:00\n\n"), std::string::npos) << text;
    EXPECT_NE(text.find("### Page 2\n\n1. **\"(no text)\"**\n   *Color: #FFEB3B*\n"), std::string::npos) << text;

    auto annotated = call("annotations.export", export_args(hash, "pdf"));
    EXPECT_EQ(annotated["mediaType"], "application/pdf");
    EXPECT_NE(annotated["name"].get<std::string>().find("_annotated.pdf"), std::string::npos);
    auto pdf_blob = engine.blobs().get(annotated["blob"]);
    ASSERT_TRUE(pdf_blob);
    // Parsing the result shows that it is a readable PDF, and that annotating added no page to the
    // two.
    EXPECT_EQ(pdf::PdfDocument(pdf_blob->bytes).page_count(), 2);

    // The annotated PDF needs the document itself: another identity is refused.
    const std::string other(64, 'f');
    call("annotations.save", {{"annotation", highlight(other)}});
    EXPECT_EQ(error_of("annotations.export", export_args(other, "pdf")),
              "Annotated PDF export failed: Open the document to export it as an annotated PDF");
    // The same identity exports well as JSON, so the refusal above concerns the PDF format and not
    // the annotations.
    EXPECT_EQ(call("annotations.export", export_args(other, "json"))["mediaType"], "application/json;charset=utf-8");
}
