// `kelvra shrink` as a user runs it: outputs read by outside tools.
#include <gtest/gtest.h>

#include <filesystem>

#include "cli/run_kelvra.h"
#include "support/outside_readers.h"
#include "support/plain_pdf.h"

using namespace kelvra;
namespace fs = std::filesystem;

namespace {

// Runs the shrink command on small generated PDFs and judges the output with pdfimages, qpdf and
// pdftotext instead of the program's own reader. Each Folder writes its input on construction,
// before a command can read it. run() records a failure on a nonzero status, so it serves only the
// cases meant to succeed; the test of a refused option calls run_kelvra itself.
struct Folder : test::CliFolder {
    fs::path in = root.path() / "in.pdf";
    fs::path out = root.path() / "out.pdf";
    explicit Folder(const std::vector<std::uint8_t>& pdf) { test::write_file(in, pdf); }
    std::string run(const std::string& rest) const {
        const auto o = test::run_kelvra(data, "shrink '" + in.string() + "' -o '" + out.string() + "' " + rest);
        EXPECT_EQ(o.status, 0) << o.err;
        return o.out;
    }
    std::string images() const { return test::run_tool("pdfimages -list '" + out.string() + "'").output; }
};

TEST(ShrinkCommand, LosslessAndWithQuality) {
    Folder f(test::plain_pdf({.pages = 2}));
    // Measured once, before any run, as the size that both outputs must stay below.
    const auto in_size = fs::file_size(f.in);
    struct Case {
        const char* args;
        const char* encoding;  // of the images, in pdfimages -list
    };
    for (const Case& c : {Case{"", " image "}, Case{"--quality low", " jpeg "}}) {
        SCOPED_TRACE(c.args);
        // Both passes write to the same out.pdf, so the second run also has to replace an existing
        // output.
        const std::string said = f.run(c.args);
        EXPECT_NE(said.find(" bytes"), std::string::npos) << said;
        EXPECT_EQ(test::run_tool("qpdf --check '" + f.out.string() + "'").status, 0);
        EXPECT_LT(fs::file_size(f.out), in_size);
        EXPECT_NE(f.images().find(c.encoding), std::string::npos) << f.images();
        EXPECT_NE(test::run_tool("pdftotext '" + f.out.string() + "' -").output.find("Shrink me"), std::string::npos);
    }
}

TEST(ShrinkCommand, AFileThatWouldGrowIsCopiedUnchanged) {
    Folder f(test::plain_pdf({.text_lines = 1, .image_width = 0}));
    // With one line of text and an image width of 0 there is little to compress, so a rewrite
    // would come out larger than the source.
    const std::string said = f.run("");
    EXPECT_NE(said.find("larger (source was already compact)"), std::string::npos) << said;
    // Compares the whole content, since an equal size alone would not show that the source was
    // kept.
    EXPECT_EQ(test::file_text(f.out), test::file_text(f.in));
}

TEST(ShrinkCommand, AnUnknownQualityIsAUsageError) {
    Folder f(test::plain_pdf({}));
    const auto o = test::run_kelvra(f.data, "shrink '" + f.in.string() + "' -o '" + f.out.string() + "' --quality best");
    EXPECT_NE(o.status, 0);
    EXPECT_NE(o.err.find("--quality takes high, medium or low"), std::string::npos) << o.err;
    // The bad value has to be refused before the output is created, so no file is left behind.
    EXPECT_FALSE(fs::exists(f.out));
}

}  // namespace
