// editor.formFields, editor.fillForm and editor.addAnnotations through the request surface.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/form_fixture.h"
#include "support/pdf_tools.h"
#include "support/router_calls.h"

using namespace kelvra;
using namespace kelvra::host_bridge;
using nlohmann::json;

namespace {

// Lists and fills form fields and draws notes and pen strokes through the request surface. Each
// test uploads a PDF, runs a command on its blob id and downloads the new document to read its
// text with pdftotext. Requests with missing or malformed arguments must answer 422 with an exact
// message, while a value that a known field does not accept is reported beside the finished
// document.
class NotesFormsCommandsTest : public test::RoutedEngineTest {};

TEST_F(NotesFormsCommandsTest, ListsFieldsAndFillsACopyReportingRefusedValues) {
    const auto input = test::form_pdf();
    const auto id = upload(input);
    const auto listed = command("editor.formFields", {{"blob", id}});
    std::vector<std::string> names;
    // Joining name and type lets one comparison check the names, the types and the order of the
    // fields together.
    for (const auto& f : listed["fields"]) names.push_back(f["name"].get<std::string>() + ":" + f["type"].get<std::string>());
    EXPECT_EQ(names, (std::vector<std::string>{"name:text", "agree:checkbox", "size:radio", "color:dropdown", "city:text"}));
    // The last field sits on the second page, so its widget also shows that page indexes count
    // from 0.
    EXPECT_EQ(listed["fields"][4]["widgets"][0], (json{{"pageIndex", 1}, {"x", 400}, {"y", 50}, {"width", 20}, {"height", 200}}));

    // "XL" is no choice of the size field. It is listed as rejected while the other values are
    // still filled in, and the command succeeds.
    const auto filled = command("editor.fillForm", {{"blob", id}, {"values", {{"name", "Ada"}, {"agree", false}, {"size", "XL"}}}});
    // No name was sent, so this is the default one.
    EXPECT_EQ(filled["name"], "filled-form.pdf");
    EXPECT_EQ(filled["rejected"], json::array({"Could not fill field \"size\" with value \"XL\""}));
    const auto bytes = download(filled["blob"]);
    // The filled value must be readable as page text, not just stored in the field.
    EXPECT_NE(test::run_on_pdf("pdftotext {} -", bytes).output.find("Ada"), std::string::npos);
    EXPECT_EQ(download(id), input);  // the open document's bytes are not touched

    // These fail the whole command, unlike the rejected "XL": a number is no kind of field value,
    // and an unknown name points to a mistake in the request.
    struct Bad {
        json args;
        std::string error;
    } bad[] = {
        {{{"blob", id}, {"values", {{"name", 3}}}}, "Invalid argument: values"},
        {{{"blob", id}, {"values", {{"nobody", "x"}}}}, "Unknown form field: nobody"},
        {{{"blob", id}}, "Missing argument: values"},
    };
    for (const auto& b : bad) EXPECT_EQ(command("editor.fillForm", b.args, 422)["error"], b.error) << b.args.dump();
}

TEST_F(NotesFormsCommandsTest, AnnotationsAreBurntInAndNeedSomethingToDraw) {
    const auto id = upload(test::hello_pdf());
    // One note and one stroke in a single call, the note with a named colour and the stroke with a
    // hex one.
    const auto doc = command("editor.addAnnotations",
                             {{"blob", id},
                              {"name", "hello_annotated.pdf"},
                              {"notes", {{{"pageIndex", 0}, {"x", 300}, {"y", 300}, {"width", 120}, {"height", 80}, {"text", "Ring back"}, {"color", "pink"}}}},
                              {"paths", {{{"pageIndex", 0}, {"points", {{{"x", 10}, {"y", 10}}, {{"x", 50}, {"y", 40}}}}, {"color", "#e53935"}, {"thickness", 2}}}}});
    EXPECT_EQ(doc["name"], "hello_annotated.pdf");
    const auto bytes = download(doc["blob"]);
    EXPECT_EQ(test::qpdf_check(bytes).status, 0);
    const auto text = test::run_on_pdf("pdftotext {} -", bytes).output;
    // The note's text is found in the page text along with the page's own words, so drawing has
    // added to the content and not replaced it.
    EXPECT_NE(text.find("Ring back"), std::string::npos) << text;
    EXPECT_NE(text.find("Hello Kelvra"), std::string::npos) << text;

    // Having neither notes nor paths is an error, not an unchanged copy. Points must be objects
    // with coordinates, so bare numbers are refused, and a note without x is reported by the
    // missing key.
    struct Bad {
        json args;
        std::string error;
    } bad[] = {
        {{{"blob", id}}, "Please add at least one annotation"},
        {{{"blob", id}, {"paths", {{{"pageIndex", 0}, {"points", {1, 2}}}}}}, "Invalid argument: points"},
        {{{"blob", id}, {"notes", {{{"pageIndex", 0}, {"y", 1}}}}}, "Missing argument: x"},
    };
    for (const auto& b : bad) EXPECT_EQ(command("editor.addAnnotations", b.args, 422)["error"], b.error) << b.args.dump();
}

}  // namespace
