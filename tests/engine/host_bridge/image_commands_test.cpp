// editor.addImage and editor.addSignature through the request surface: the picture and the PDF
// as uploaded blobs, the caller's mistakes as user-facing errors.
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>

#include "pdf/pdf_document.h"
#include "support/pdf_builder.h"
#include "support/pdf_tools.h"
#include "support/router_calls.h"

using namespace kelvra;
using namespace kelvra::host_bridge;
using nlohmann::json;

namespace {

// Places pictures on a PDF page through the request surface and checks the outcome with outside
// tools. The PDF and the picture are uploaded first, and the commands refer to both by blob id. On
// success the resulting document is downloaded, checked by qpdf and searched for its embedded
// images; on a mistake the 422 response must carry the exact message. The pictures are rendered
// from the test PDF itself, so no image files are needed.
class ImageCommandsTest : public test::RoutedEngineTest {};

// hello_pdf's page drawn at a quarter scale: 153 × 198 pixels.
std::vector<std::uint8_t> picture(pdf::ImageFormat format) {
    // The document takes its bytes through a shared pointer, so the temporary vector is handed
    // over and stays alive for the rendering.
    const pdf::PdfDocument doc(std::make_shared<const std::vector<std::uint8_t>>(test::hello_pdf()));
    return doc.render(0, 0.25, format);
}

// The rows of `pdfimages -list` after its two header lines.
std::vector<std::string> image_rows(const std::vector<std::uint8_t>& pdf) {
    const std::string list = test::run_on_pdf("pdfimages -list {}", pdf).output;
    std::vector<std::string> rows;
    std::size_t start = 0;
    // Splits the listing by hand: line counts the header lines too, an empty line gives no row,
    // and a last line without a newline still counts because end falls back to the size of the
    // text.
    for (int line = 0; start < list.size(); ++line) {
        std::size_t end = list.find('\n', start);
        if (end == std::string::npos) end = list.size();
        if (line >= 2 && end > start) rows.push_back(list.substr(start, end - start));
        // Steps past the newline. After an unterminated last line, start exceeds the size and the
        // loop ends.
        start = end + 1;
    }
    return rows;
}

TEST_F(ImageCommandsTest, PicturesAreEmbeddedOnceAsTheirKind) {
    // The uploads are shared by the cases. Each command starts from this same PDF without
    // pictures, so images do not add up from case to case.
    const std::string pdf = upload(test::hello_pdf());
    const std::string png = upload(picture(pdf::ImageFormat::Png));
    const std::string jpeg = upload(picture(pdf::ImageFormat::Jpeg));
    struct Case {
        const char* command;
        json extra;
        // The encoding column of pdfimages: a JPEG is expected to stay JPEG data in the PDF, while
        // a PNG's pixels show up as a plain image.
        const char* encoding;
    } cases[] = {
        {"editor.addSignature", {{"image", png}}, "image"},
        {"editor.addImage", {{"image", png}, {"kind", "png"}, {"opacity", 0.5}}, "image"},
        {"editor.addImage", {{"image", jpeg}}, "jpeg"},  // kind read from the bytes
        {"editor.addImage", {{"image", jpeg}, {"kind", "jpg"}}, "jpeg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.command) + ' ' + c.extra.dump());
        json args = {{"blob", pdf}, {"pageIndex", 0}, {"x", 50}, {"y", 60}, {"width", 200}, {"height", 80}, {"name", "out.pdf"}};
        // Adds the case's own keys to the common arguments, overwriting a key that is already
        // there.
        args.update(c.extra);
        const json doc = command(c.command, args);
        EXPECT_EQ(doc["name"], "out.pdf");
        const auto bytes = download(doc["blob"]);
        EXPECT_EQ(test::qpdf_check(bytes).status, 0);
        const auto rows = image_rows(bytes);
        // Exactly one row means the picture is stored once and without a separate mask image, even
        // in the half-opaque case.
        ASSERT_EQ(rows.size(), 1u);
        // The picture keeps its own pixels although it is drawn 200 by 80. The spaces around the
        // numbers stop a match inside a longer number, such as 1153.
        EXPECT_NE(rows[0].find(" 153   198 "), std::string::npos) << rows[0];
        EXPECT_NE(rows[0].find(std::string(" ") + c.encoding + " "), std::string::npos) << rows[0];
    }
}

// Each case changes a common set of arguments and names the one message it must produce. A
// required number of the wrong type reads as missing, as with a page index of 1.5, while an
// optional one, such as a width given as text, reads as invalid.
TEST_F(ImageCommandsTest, MistakesAreNamed) {
    const std::string pdf = upload(test::hello_pdf());
    const std::string png = upload(picture(pdf::ImageFormat::Png));
    const std::string jpeg = upload(picture(pdf::ImageFormat::Jpeg));
    // A stored blob that is a PDF and not a picture, so the refusal must come from looking at the
    // contents, not from a failed lookup.
    const std::string other = upload(test::hello_pdf());
    // Cut off: MuPDF would draw the missing rows blank.
    auto cut = [](std::vector<std::uint8_t> bytes) {
        // Two thirds keeps the start of the file, so the kind is still recognised and the error
        // speaks of damage, not of a wrong format.
        bytes.resize(bytes.size() * 2 / 3);
        return bytes;
    };
    const std::string cut_png = upload(cut(picture(pdf::ImageFormat::Png)));
    const std::string cut_jpeg = upload(cut(picture(pdf::ImageFormat::Jpeg)));
    // Width and height are left out, so the cases that set them test just the value they add.
    const json base = {{"blob", pdf}, {"image", png}, {"pageIndex", 0}, {"x", 10}, {"y", 10}};
    struct Case {
        const char* command;
        json change;  // merged into base; a null value removes the key
        std::string error;
    } cases[] = {
        {"editor.addImage", {{"image", nullptr}}, "Missing argument: image"},
        {"editor.addImage", {{"pageIndex", nullptr}}, "Missing argument: pageIndex"},
        {"editor.addImage", {{"pageIndex", 1.5}}, "Missing argument: pageIndex"},
        {"editor.addImage", {{"pageIndex", 1}}, "Invalid page index: 1"},
        {"editor.addSignature", {{"pageIndex", -1}}, "Invalid page index: -1"},
        {"editor.addImage", {{"x", nullptr}}, "Missing argument: x"},
        {"editor.addSignature", {{"y", "top"}}, "Missing argument: y"},
        {"editor.addImage", {{"width", 0}}, "Invalid argument: width"},
        {"editor.addSignature", {{"height", -30}}, "Invalid argument: height"},
        {"editor.addImage", {{"width", "wide"}}, "Invalid argument: width"},
        {"editor.addImage", {{"opacity", "half"}}, "Invalid argument: opacity"},
        {"editor.addImage", {{"kind", 3}}, "Invalid argument: kind"},
        {"editor.addImage", {{"kind", "png"}, {"image", jpeg}}, "The image is not a PNG file"},
        {"editor.addImage", {{"kind", "jpg"}}, "The image is not a JPEG file"},
        {"editor.addImage", {{"image", other}}, "Please upload a PNG or JPG image"},
        {"editor.addSignature", {{"image", jpeg}}, "The image is not a PNG file"},
        {"editor.addSignature", {{"image", other}}, "The image is not a PNG file"},
        {"editor.addSignature", {{"image", cut_png}}, "The PNG image is damaged and cannot be read"},
        {"editor.addImage", {{"image", cut_jpeg}}, "The JPEG image is damaged and cannot be read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.command) + ' ' + c.change.dump());
        // A fresh copy for each case, so that a removed or replaced key does not carry over to the
        // next one.
        json args = base;
        for (const auto& [key, value] : c.change.items()) {
            // JSON null marks a key to remove. Sending the null itself would test a null value
            // instead of an absent argument.
            if (value.is_null()) args.erase(key);
            else args[key] = value;
        }
        EXPECT_EQ(command(c.command, args, 422)["error"], c.error);
    }
}

}  // namespace
