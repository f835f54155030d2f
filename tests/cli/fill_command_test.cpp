// `kelvra fill` as a user runs it: the filled copy read by qpdf and pdftotext.
#include <gtest/gtest.h>

#include <filesystem>

#include "cli/run_kelvra.h"
#include "support/form_fixture.h"
#include "support/outside_readers.h"

using namespace kelvra;
namespace fs = std::filesystem;

namespace {

// The form is written anew for each instance, while filled.pdf is only named, so its existence
// shows that the command wrote it.
struct FormFolder : test::CliFolder {
    fs::path in = root.path() / "form.pdf";
    fs::path out = root.path() / "filled.pdf";
    FormFolder() { test::write_file(in, test::form_pdf()); }
    // `values` goes into the shell command as it stands: a caller must quote any value with a
    // space, as in 'name=Grace Hopper'.
    test::Outcome fill(const std::string& values) const {
        return test::run_kelvra(data, "fill '" + in.string() + "' " + values + " -o '" + out.string() + "'");
    }
    std::string qpdf_form() const { return test::run_tool("qpdf --json --json-key=acroform '" + out.string() + "'").output; }
};

TEST(FillCommand, WritesTextsChecksAndChoices) {
    FormFolder f;
    const auto o = f.fill("'name=Grace Hopper' agree=off size=S color=Green");
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(test::run_tool("qpdf --check '" + f.out.string() + "'").status, 0);
    const std::string form = f.qpdf_form();
    // qpdf's JSON marks text strings with "u:" and PDF names with a slash, so this also checks the
    // kind of value: agree=off must be stored as the name /Off, color=Green as a string.
    for (const char* expected : {"\"value\": \"u:Grace Hopper\"", "\"value\": \"/Off\"", "\"value\": \"/S\"", "\"value\": \"u:Green\""})
        EXPECT_NE(form.find(expected), std::string::npos) << expected << " in " << form;
    // The text is extracted from the page as well, because a stored field value alone does not
    // prove that it is drawn.
    const std::string text = test::run_tool("pdftotext -layout '" + f.out.string() + "' -").output;
    EXPECT_NE(text.find("Grace Hopper"), std::string::npos) << text;
}

TEST(FillCommand, RefusesWhatNoFieldTakesAndWritesNothing) {
    // Status 1 stands for values the form does not take, 2 for a malformed command line. The first
    // case mixes a known field with two unknown ones: both unknown names are reported and the good
    // value is not written either.
    struct Case {
        std::string values;
        int status;
        std::string message;
    } cases[] = {
        {"nope=1 name=x other=2", 1, "Unknown form field: nope, other"},
        {"size=XL", 1, "Could not fill field \"size\" with value \"XL\""},
        {"agree=perhaps", 1, "Could not fill field \"agree\" with value \"perhaps\""},
        {"justtext", 2, "expected NAME=VALUE, got \"justtext\""},
        {"", 2, "expected FILE.pdf and at least one NAME=VALUE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.values);
        // A new folder for each case, so a file left by one cannot affect the next.
        FormFolder f;
        const auto o = f.fill(c.values);
        EXPECT_EQ(o.status, c.status) << o.err;
        EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
        EXPECT_FALSE(fs::exists(f.out));
    }
}

}  // namespace
