// `kelvra stamp-image` as a user runs it: the output read by outside tools, mistakes named.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "cli/run_kelvra.h"
#include "pdf/pdf_document.h"
#include "support/outside_readers.h"
#include "support/pdf_builder.h"

using namespace kelvra;
namespace fs = std::filesystem;

namespace {

// Stamps a PNG or a JPEG onto a one-page PDF, then reads the result with qpdf and pdfimages, or
// checks the message when the command must refuse. The constructor makes both images by rendering
// the same page, so no image files have to be kept with the tests. Every run in a test shares one
// output path, which is why the tests care whether that file exists.
struct Folder : test::CliFolder {
    fs::path in = root.path() / "in.pdf";
    fs::path png = root.path() / "logo.png";
    fs::path jpeg = root.path() / "photo.jpg";  // told apart by content: name it .png and it still reads
    fs::path out = root.path() / "out.pdf";
    Folder() {
        test::write_file(in, test::hello_pdf());
        // hello_pdf's page at a quarter scale: 153 × 198 pixels.
        const pdf::PdfDocument doc(std::make_shared<const std::vector<std::uint8_t>>(test::hello_pdf()));
        // Both formats use the same page and scale, so one size check fits both: 612 × 0.25 = 153
        // and 792 × 0.25 = 198.
        test::write_file(png, doc.render(0, 0.25, pdf::ImageFormat::Png));
        test::write_file(jpeg, doc.render(0, 0.25, pdf::ImageFormat::Jpeg));
    }
    // Returns the outcome unchecked, because the test of mistakes expects a nonzero status.
    test::Outcome run(const std::string& image, const std::string& rest) const {
        return test::run_kelvra(data, "stamp-image '" + in.string() + "' '" + image + "' -o '" + out.string() + "' " + rest);
    }
    std::string images() const { return test::run_tool("pdfimages -list '" + out.string() + "'").output; }
};

TEST(StampImage, PngAndJpegByContent) {
    Folder f;
    struct Case {
        fs::path image;
        // The PNG is placed by a corner alone and the JPEG by a corner with width and height, so
        // the two rows cover both forms of --at.
        const char* at;
        const char* encoding;
    } cases[] = {{f.png, "50,60", " image "}, {f.jpeg, "50,60,200,80", " jpeg "}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.image.string());
        // Without this, a second run that wrote nothing could pass on the output of the first.
        fs::remove(f.out);
        const auto o = f.run(c.image.string(), std::string("--page 1 --at ") + c.at + " --opacity 0.8");
        ASSERT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(test::run_tool("qpdf --check '" + f.out.string() + "'").status, 0);
        const std::string list = f.images();
        // The stored pixels are the image's own, even for the JPEG drawn into a box of 200 by 80:
        // the box changes the placement, not the data.
        EXPECT_NE(list.find(" 153   198 "), std::string::npos) << list;
        EXPECT_NE(list.find(c.encoding), std::string::npos) << list;
    }
}

TEST(StampImage, MistakesAreNamedAndNothingIsWritten) {
    Folder f;
    struct Case {
        std::string image;
        std::string rest;
        // 2 is for arguments that are wrong in themselves, 1 for those that fail against the
        // files. "--page 2" is well formed, for example, and fails only because the document has
        // one page.
        int status;
        std::string message;
    } cases[] = {
        {f.png.string(), "--at 1,2", 2, "missing --page"},
        {f.png.string(), "--page 1", 2, "missing --at"},
        {f.png.string(), "--page 0 --at 1,2", 2, "--page takes a page number from 1"},
        {f.png.string(), "--page one --at 1,2", 2, "--page takes a page number from 1"},
        {f.png.string(), "--page 1 --at 1,2,3", 2, "invalid position \"1,2,3\" (expected X,Y or X,Y,W,H)"},
        {f.png.string(), "--page 1 --at 1,2,0,5", 2, "invalid position"},
        {f.png.string(), "--page 1 --at 1,2,", 2, "invalid position"},
        {f.png.string(), "--page 1 --at 1,2 --opacity 2", 2, "--opacity takes a number from 0 to 1"},
        {f.png.string(), "--page 2 --at 1,2", 1, "Invalid page number: 2 (the document has 1 page)"},
        {f.in.string(), "--page 1 --at 1,2", 1, "The image is not a PNG or JPEG file: " + f.in.string()},
        {(f.root.path() / "missing.png").string(), "--page 1 --at 1,2", 1, "The file cannot be read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rest + " with " + c.image);
        const auto o = f.run(c.image, c.rest);
        EXPECT_EQ(o.status, c.status) << o.err;
        // Looks for a part of the text, so several rows can give just the start of a message.
        EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
        // Nothing removes the file between rows, so an output written by one mistake would fail
        // that row and those after it.
        EXPECT_FALSE(fs::exists(f.out));
    }
}

}  // namespace
