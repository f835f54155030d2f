// Word boxes from the local engine: the pixel-to-point conversion, line grouping, the trained
// data's digest check, and recognition of a scanned page of known text.
#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <map>
#include <sstream>
#include <thread>

#include "core/settings.h"
#include "core/user_error.h"
#include "ocr/word_boxes.h"
#include "ocr/word_lines.h"
#include "scanned_pages.h"
#include "support/temp_dir.h"

namespace kelvra::ocr {
namespace {

using kelvra::test::PageSpec;
using kelvra::test::TextLine;

const std::vector<std::string> kKnownLines = {
    "The quick brown fox jumps over the lazy dog",
    "Pack my box with five dozen liquor jugs",
    "Sphinx of black quartz judge my vow",
    "How vexingly quick daft zebras jump",
    "Bright vixens jump while dozy fowl quack",
};

PageSpec known_text_page() {
    PageSpec page;
    for (std::size_t i = 0; i < kKnownLines.size(); ++i)
        page.lines.push_back({.x = 72, .y = 700 - 30.0 * static_cast<double>(i), .size = 14, .text = kKnownLines[i]});
    return page;
}

std::vector<std::string> words_of(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

TEST(OcrWordBoxes, PixelWordsBecomePageBoxesAboveTheConfidenceFloor) {
    // A 200 × 100 pixel image of a 100 × 50 point page: half a point per pixel.
    const std::vector<PixelWord> words = {
        {.text = " kept ", .confidence = 30, .x0 = 10, .y0 = 20, .x1 = 50, .y1 = 40},
        {.text = "dropped", .confidence = 29, .x0 = 60, .y0 = 20, .x1 = 90, .y1 = 40},
        {.text = "  ", .confidence = 99, .x0 = 0, .y0 = 0, .x1 = 5, .y1 = 5},
        {.text = "corner", .confidence = 91.5, .x0 = 0, .y0 = 80, .x1 = 200, .y1 = 100},
    };
    const auto boxes = to_word_boxes(words, 200, 100, 100, 50);
    ASSERT_EQ(boxes.size(), 2u);
    struct Expected {
        const char* text;
        double x, y, width, height, confidence;
    } const expected[] = {{"kept", 5, 30, 20, 10, 30}, {"corner", 0, 0, 100, 10, 91.5}};
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        SCOPED_TRACE(expected[i].text);
        EXPECT_EQ(boxes[i].text, expected[i].text);
        EXPECT_DOUBLE_EQ(boxes[i].x, expected[i].x);
        EXPECT_DOUBLE_EQ(boxes[i].y, expected[i].y);
        EXPECT_DOUBLE_EQ(boxes[i].width, expected[i].width);
        EXPECT_DOUBLE_EQ(boxes[i].height, expected[i].height);
        EXPECT_DOUBLE_EQ(boxes[i].confidence, expected[i].confidence);
    }
}

TEST(OcrWordBoxes, LinesGroupBottomsWithinHalfTheMedianHeight) {
    auto box = [](const char* text, double x, double y, double h) {
        return OcrWordBox{.text = text, .x = x, .y = y, .width = 20, .height = h, .confidence = 90};
    };
    struct Row {
        const char* name;
        std::vector<OcrWordBox> boxes;
        std::vector<std::string> lines;
    } const rows[] = {
        // median height 10 → tolerance 5: bottoms 4.9 apart share a line, read left to right
        {"one line", {box("world", 80, 500, 10), box("hello", 10, 504.9, 10), box("x", 0, 300, 10)}, {"hello world", "x"}},
        {"5 apart", {box("upper", 80, 505, 10), box("lower", 10, 500, 10)}, {"upper", "lower"}},
        // tiny words: the tolerance never drops below 2 points
        {"floor of 2", {box("a", 30, 101.9, 1), box("b", 10, 100, 1), box("c", 0, 97.9, 1)}, {"b a", "c"}},
        // a heading among body text: its words a descender's depth apart, 6 > 5, are one line,
        // as long as both are tall; the body lines below keep to the median's tolerance
        {"tall words",
         {box("Big", 10, 706, 30), box("heading", 60, 700, 36), box("body", 10, 676, 10), box("text", 60, 682, 10),
          box("more", 10, 660, 10), box("words", 60, 660, 10)},
         {"Big heading", "text", "body", "more words"}},
        // a recognised box reaching down towards the next line still shares most of its line
        {"tall box",
         {box("station", 10, 670, 8.7), box("was", 60, 665.3, 16), box("inspected", 90, 668, 10.7), box("All", 10, 654, 8.7)},
         {"station was inspected", "All"}},
        {"none", {}, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> got;
        for (const auto& line : group_lines(row.boxes)) got.push_back(line.text);
        EXPECT_EQ(got, row.lines);
    }
    const auto lines = group_lines({box("b", 50, 200, 12), box("a", 10, 203, 8)});
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].x, 10);  // the leftmost word's corner
    EXPECT_EQ(lines[0].y, 203);
    EXPECT_EQ(lines[0].height, 12);  // the tallest word's
    // A first word with a descender does not pull the line below the others' baseline; a small
    // mark sitting higher does not lift it.
    const auto sphinx = group_lines({box("Sphinx", 10, 97, 13), box("of", 70, 100, 10), box("'", 90, 101.5, 4)});
    ASSERT_EQ(sphinx.size(), 1u);
    EXPECT_EQ(sphinx[0].text, "Sphinx of '");
    EXPECT_EQ(sphinx[0].y, 100);
    EXPECT_EQ(sphinx[0].width, 100);  // to the right edge of the last word
}

TEST(OcrWordBoxes, TrainedDataIsCheckedAgainstItsDigest) {
    const auto& s = core::settings();
    OcrEngine wrong(s.ocr_tessdata_dir, std::string(64, '0'), 1);
    try {
        wrong.prewarm();
        FAIL() << "a wrong digest started the engine";
    } catch (const UserError& e) {
        EXPECT_NE(std::string(e.what()).find("does not match its expected digest"), std::string::npos) << e.what();
    }
    // a failed start gives its place back: the next call tries again instead of waiting forever
    EXPECT_THROW(wrong.prewarm(), UserError);
    kelvra::test::TempDir empty;
    OcrEngine missing(empty.path().string(), s.ocr_traineddata_sha256);
    EXPECT_THROW(missing.prewarm(), UserError);
    OcrEngine right(s.ocr_tessdata_dir, s.ocr_traineddata_sha256);
    EXPECT_NO_THROW(right.prewarm());
}

TEST(OcrWordBoxes, LocalOcrOfAScannedPageFindsTheWords) {
    const auto image = test::render_for_ocr(test::scanned_copy(known_text_page()));
    const auto boxes = recognize_word_boxes(image.png, image.width, image.height);
    const std::string text = local_ocr_text(boxes);
    std::map<std::string, int> found;
    for (const auto& w : words_of(text)) ++found[w];
    int expected = 0, hits = 0;
    for (const auto& line : kKnownLines)
        for (const auto& w : words_of(line)) {
            ++expected;
            if (found[w]-- > 0) ++hits;
        }
    EXPECT_GE(hits * 100, expected * 95) << text;
    // one line of text per printed line, in order
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n') + 1, static_cast<long>(kKnownLines.size())) << text;
    EXPECT_EQ(text.substr(0, text.find('\n')), kKnownLines[0]);
}

// Two instances recognise side by side (the OCR run's pages in flight); more callers wait their
// turn. Every caller gets the words a lone recognition gives.
TEST(OcrWordBoxes, ConcurrentRecognitionsGiveTheSameWords) {
    const auto image = test::render_for_ocr(test::scanned_copy(known_text_page()));
    OcrEngine engine(core::settings().ocr_tessdata_dir, core::settings().ocr_traineddata_sha256, 2);
    const auto alone = local_ocr_text(engine.recognize(image.png, image.width, image.height));
    ASSERT_FALSE(alone.empty());
    std::vector<std::string> texts(4);
    std::vector<std::thread> callers;
    for (auto& text : texts)
        callers.emplace_back([&] { text = local_ocr_text(engine.recognize(image.png, image.width, image.height)); });
    for (auto& t : callers) t.join();
    for (const auto& text : texts) EXPECT_EQ(text, alone);
    engine.end();
    EXPECT_EQ(local_ocr_text(engine.recognize(image.png, image.width, image.height)), alone);  // starts again
}

// Tesseract's OpenMP build would spread a page over every core, its helper threads busy-waiting
// beside the OCR run's own threads: on a loaded machine a page took four times as long for six
// times the CPU. Recognition stays on the thread that asks for it, on the thread that started the
// engine and on any other (OpenMP's limit is each thread's own; the OCR run recognises on threads
// of its own).
TEST(OcrWordBoxes, RecognitionStartsNoThreadsOfItsOwn) {
    if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "one core: no helper threads to start";
    const auto image = test::render_for_ocr(test::scanned_copy(known_text_page()));
    const auto threads = [] {
        return std::distance(std::filesystem::directory_iterator("/proc/self/task"), std::filesystem::directory_iterator());
    };
    OcrEngine engine(core::settings().ocr_tessdata_dir, core::settings().ocr_traineddata_sha256, 1);
    engine.prewarm();
    const auto before = threads();
    EXPECT_FALSE(engine.recognize(image.png, image.width, image.height).empty());
    EXPECT_EQ(threads(), before);
    long during = 0;  // counted by the other thread while it still runs: helpers of its own would be alive
    std::thread other([&] {
        EXPECT_FALSE(engine.recognize(image.png, image.width, image.height).empty());
        during = threads();
    });
    other.join();
    EXPECT_EQ(during, before + 1);
}

}  // namespace
}  // namespace kelvra::ocr
