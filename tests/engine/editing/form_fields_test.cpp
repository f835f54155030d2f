/*
 * Lists the fields of a sample form, fills them in and reads the outcome back with outside tools.
 * A stored value and the appearance a reader draws are separate things in a PDF, so the fill tests
 * look at both: qpdf_fields gives the values and widget states, and the page text shows what is
 * visible. Two kinds of bad input are kept apart: a value that does not suit its field is reported
 * in the result while the rest is filled, but an unknown field name makes the whole call throw.
 */
#include "editing/form_fields.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/user_error.h"
#include "support/form_fixture.h"
#include "support/outside_readers.h"

namespace kelvra::editing {
namespace {

using test::PdfFile;

// The form as qpdf reads it: full field name → {value, appearance state of each widget}.
struct QpdfField {
    std::string value;
    // A group of radio buttons has one value but a state for each button, in the order qpdf
    // reports them.
    std::vector<std::string> states;
};
// qpdf reports a field once for each widget, under the same full name. The map brings these
// entries together: the value is simply set again, and each state is appended.
std::map<std::string, QpdfField> qpdf_fields(const PdfFile& f) {
    auto out = test::run_tool("qpdf --json --json-key=acroform " + f.path());
    std::map<std::string, QpdfField> fields;
    const auto report = nlohmann::json::parse(out.output);
    for (const auto& field : report.at("acroform").at("fields")) {
        auto& entry = fields[field.at("fullname").get<std::string>()];
        const auto& v = field.at("value");
        // A value that is not a string, such as null for a field never filled, is kept as its JSON
        // text so that a comparison can still be made.
        entry.value = v.is_string() ? v.get<std::string>() : v.dump();
        if (entry.value.rfind("u:", 0) == 0) entry.value.erase(0, 2);  // qpdf marks decoded text strings
        entry.states.push_back(field.at("annotation").at("appearancestate").get<std::string>());
    }
    return fields;
}

// On the turned page a box 200 wide and 20 high is listed as 20 × 200. One with its lower left
// corner at (100, 600) lands at x = 600 - 100 = 500 and y = 100 - 50 = 50.
TEST(FormFields, ListsEachFillableKindWithItsWidgetsAsShown) {
    // Values are listed in the form meant for people: the check box says "On" although its stored
    // state is /Yes, and the dropdown gives its display names, not the export values that filling
    // writes.
    struct Expected {
        std::string name, type, value;
        std::vector<std::string> options;
        std::vector<FieldWidget> widgets;
    } expected[] = {
        // Page 2 is cropped to 50 100 562 742 and turned 90 degrees: a box's user-space y becomes
        // its distance from the shown left edge (y − 100), its x the distance from the top (x − 50).
        {"name", "text", "", {}, {{0, 100, 72, 200, 20}, {1, 500, 50, 20, 200}}},
        {"agree", "checkbox", "On", {}, {{0, 100, 127, 15, 15}}},
        {"size", "radio", "Off", {"S", "L"}, {{0, 100, 177, 15, 15}, {0, 130, 177, 15, 15}}},
        {"color", "dropdown", "", {"Red", "Green", "Blue"}, {{0, 100, 222, 200, 20}}},
        {"city", "text", "Paris", {}, {{1, 400, 50, 20, 200}}},
    };
    const auto fields = detect_form_fields(test::form_pdf());
    // The rows are matched by position, so the count must agree before the loop indexes the
    // expected array.
    ASSERT_EQ(fields.size(), std::size(expected));  // no signature field, no push button
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const auto& f = fields[i];
        const auto& e = expected[i];
        SCOPED_TRACE(e.name);
        EXPECT_EQ(f.name, e.name);
        EXPECT_EQ(f.type, e.type);
        EXPECT_EQ(f.value, e.value);
        EXPECT_EQ(f.options, e.options);
        // The loop below indexes both lists, so it may run only when they are equally long.
        ASSERT_EQ(f.widgets.size(), e.widgets.size());
        for (std::size_t w = 0; w < f.widgets.size(); ++w) {
            EXPECT_EQ(f.widgets[w].pageIndex, e.widgets[w].pageIndex);
            EXPECT_NEAR(f.widgets[w].x, e.widgets[w].x, 0.01);
            EXPECT_NEAR(f.widgets[w].y, e.widgets[w].y, 0.01);
            EXPECT_NEAR(f.widgets[w].width, e.widgets[w].width, 0.01);
            EXPECT_NEAR(f.widgets[w].height, e.widgets[w].height, 0.01);
        }
    }
}

TEST(FormFields, ADocumentWithoutAFormListsNothing) {
    // No form is an ordinary case with an empty list, not an error.
    EXPECT_TRUE(detect_form_fields(test::hello_pdf()).empty());
}

TEST(FormFill, WritesValuesThatOtherReadersShow) {
    // The middle member of each value is an optional flag; left empty, it lets the text decide.
    const auto filled = fill_form(test::form_pdf(), {
                                                        {"name", {}, "Ada Lovelace"},
                                                        {"size", {}, "L"},
                                                        {"color", {}, "Blue"},
                                                        {"city", {}, ""},  // empty: keeps "Paris"
                                                    });
    EXPECT_TRUE(filled.rejected.empty());
    PdfFile f(filled.pdf);
    auto check = f.qpdf_check();
    EXPECT_EQ(check.status, 0) << check.output;

    // The map is not const because operator[] is used: a missing field then gives an empty entry
    // and a failed comparison instead of an exception.
    auto fields = qpdf_fields(f);
    EXPECT_EQ(fields["name"].value, "Ada Lovelace");
    EXPECT_EQ(fields["size"].value, "/L");
    // Choosing "L" has to switch its own button on and leave the other one off; the group's value
    // alone would not change what is drawn.
    EXPECT_EQ(fields["size"].states, (std::vector<std::string>{"/Off", "/L"}));
    EXPECT_EQ(fields["color"].value, "bl");  // the option's export value
    EXPECT_EQ(fields["city"].value, "Paris");
    EXPECT_EQ(fields["agree"].value, "/Yes");  // untouched: keeps its stored state
    EXPECT_EQ(fields["agree"].states, (std::vector<std::string>{"/Yes"}));

    // The appearances carry the new text, on both widgets of "name".
    const std::string page1 = f.text(1), page2 = f.text(2);
    EXPECT_NE(page1.find("Ada Lovelace"), std::string::npos) << page1;
    EXPECT_NE(page2.find("Ada Lovelace"), std::string::npos) << page2;
}

TEST(FormFill, AFormThatLeftAppearancesToReadersGetsThemWritten) {
    // "city" has a value but no appearance; readers honouring the request draw their own.
    PdfFile f(fill_form(test::form_pdf(true), {{"name", {}, "Ada Lovelace"}}).pdf);
    auto check = f.qpdf_check();
    EXPECT_EQ(check.status, 0) << check.output;
    const std::string form = test::run_tool("qpdf --json --json-key=acroform " + f.path()).output;
    // Once the request is withdrawn, readers rely on the stored appearances, so every field with a
    // value needs one.
    EXPECT_NE(form.find("\"needappearances\": false"), std::string::npos) << form;
    const std::string page2 = f.text(2);
    EXPECT_NE(page2.find("Ada Lovelace"), std::string::npos) << page2;
    // "city" was not among the filled values, yet its text must be drawn too, or it would vanish
    // with the request.
    EXPECT_NE(page2.find("Paris"), std::string::npos) << page2;
}

// "maybe" is neither an on or off word nor the export value, and a flag means nothing to a text
// field, so both rows end up in the rejected list.
TEST(FormFill, CheckBoxesTakeFlagsOnOffWordsAndTheirExportValue) {
    struct Case {
        FieldValue value;
        std::string stored;  // "" when the value is refused
    } cases[] = {
        {{"agree", false, ""}, "/Off"},
        {{"agree", true, ""}, "/Yes"},
        {{"agree", {}, "off"}, "/Off"},
        {{"agree", {}, "No"}, "/Off"},
        {{"agree", {}, "Yes"}, "/Yes"},
        {{"agree", {}, "maybe"}, ""},
        {{"name", true, ""}, ""},  // a flag for a text field
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.name + " " + c.value.text);
        // Start from unchecked so that a refused value cannot pass for an accepted one.
        const auto start = fill_form(test::form_pdf(), {{"agree", false, ""}}).pdf;
        const auto filled = fill_form(start, {c.value});
        auto fields = qpdf_fields(PdfFile(filled.pdf));
        if (c.stored.empty()) {
            ASSERT_EQ(filled.rejected.size(), 1u);
            // The row for "name" is checked here as well: refusing it must leave the check box as
            // it started.
            EXPECT_EQ(fields["agree"].value, "/Off");
        } else {
            EXPECT_TRUE(filled.rejected.empty());
            EXPECT_EQ(fields["agree"].value, c.stored);
            // Value and widget state must change together, or the box would look different from
            // what it stores.
            EXPECT_EQ(fields["agree"].states, std::vector<std::string>{c.stored});
        }
    }
}

TEST(FormFill, ValuesOutsideTheOptionsAreReportedAndSkipped) {
    const auto filled = fill_form(test::form_pdf(), {{"size", {}, "XL"}, {"color", {}, "Purple"}, {"name", {}, "Kept"}});
    // The messages keep the order of the input and quote both field and value. "Kept" comes after
    // two refused values, which shows that filling goes on.
    EXPECT_EQ(filled.rejected, (std::vector<std::string>{
                                   "Could not fill field \"size\" with value \"XL\"",
                                   "Could not fill field \"color\" with value \"Purple\"",
                               }));
    auto fields = qpdf_fields(PdfFile(filled.pdf));
    // The refused choice leaves the group unselected, not set to an option that does not exist.
    EXPECT_EQ(fields["size"].value, "/Off");
    EXPECT_EQ(fields["name"].value, "Kept");
}

TEST(FormFill, UnknownNamesFailNamingEachOne) {
    try {
        fill_form(test::form_pdf(), {{"name", {}, "x"}, {"nope", {}, "1"}, {"sig", {}, "2"}});
        FAIL() << "filled a form with unknown fields";
    } catch (const UserError& e) {
        // All the unknown names are gathered before the call fails, so one attempt shows every
        // mistake. "sig" is refused like a name that does not exist, although "name" beside it is
        // valid.
        EXPECT_STREQ(e.what(), "Unknown form field: nope, sig");
    }
}

}  // namespace
}  // namespace kelvra::editing
