// The searchable copy: an invisible text layer over scanned pages, read back by poppler and
// checked by qpdf; its file name and text normalisation tables.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

#include "ocr/searchable_copy.h"
#include "scanned_pages.h"
#include "support/outside_readers.h"

namespace kelvra::ocr {
namespace {

using kelvra::test::PageSpec;
using kelvra::test::TextLine;

const std::vector<std::string> kLines = {
    "The quick brown fox jumps over the lazy dog",
    "Pack my box with five dozen liquor jugs",
    "Sphinx of black quartz judge my vow",
};

struct GeometryRow {
    const char* name;
    PageSpec page;
};

std::vector<GeometryRow> geometry_rows() {
    std::vector<GeometryRow> rows;
    PageSpec plain;
    for (std::size_t i = 0; i < kLines.size(); ++i)
        plain.lines.push_back({.x = 72, .y = 700 - 30.0 * static_cast<double>(i), .size = 14, .text = kLines[i]});
    rows.push_back({"plain", plain});
    PageSpec cropped = plain;  // the crop box's corner is not the media box's
    cropped.crop_box = {40, 520, 560, 760};
    rows.push_back({"crop box", cropped});
    PageSpec rotated;  // turned a quarter clockwise when shown; its text drawn upright as shown
    rotated.rotate = 90;
    for (std::size_t i = 0; i < kLines.size(); ++i)
        rotated.lines.push_back({.x = 100 + 30.0 * static_cast<double>(i), .y = 72, .size = 14, .text = kLines[i], .angle = 90});
    rows.push_back({"rotated", rotated});
    PageSpec table;  // rows of a table: wide gaps between the words of one line
    table.lines.push_back({.x = 72, .y = 700, .size = 14, .text = "Pump gasket            12                         4.50"});
    table.lines.push_back({.x = 72, .y = 670, .size = 14, .text = "Cooling fan               1                       38.00"});
    rows.push_back({"table rows", table});
    return rows;
}

// What the scan's picture shows: the words recognised on it and the page size they were
// measured on.
OcrPageEntry recognised(const core::Bytes& scan) {
    const auto image = test::render_for_ocr(scan);
    OcrPageEntry entry;
    entry.wordBoxes = recognize_word_boxes(image.png, image.width, image.height);
    entry.text = local_ocr_text(entry.wordBoxes);
    entry.pageWidth = image.width;
    entry.pageHeight = image.height;
    return entry;
}

// Poppler reports both documents in one frame, so each recognised word of the copy's layer is
// compared with the same word of the text page the picture was made from.
TEST(SearchableCopy, InvisibleWordsLandWhereThePictureShowsThem) {
    for (const auto& row : geometry_rows()) {
        SCOPED_TRACE(row.name);
        const core::Bytes scan = test::scanned_copy(row.page);
        ASSERT_TRUE(test::placed_words(scan).empty()) << "the scan must hold no text";
        const OcrPageEntry entry = recognised(scan);
        std::multiset<std::string> recognised_texts;
        for (const auto& b : entry.wordBoxes) recognised_texts.insert(b.text);

        const core::Bytes copy = applySearchableOcr(scan, {{1, entry}});
        const kelvra::test::PdfFile file(copy);
        EXPECT_EQ(file.qpdf_check().status, 0) << file.qpdf_check().output;
        std::multimap<std::string, test::PlacedWord> layer;
        for (const auto& w : test::placed_words(copy))
            if (w.y_max - w.y_min > 8) layer.emplace(w.text, w);  // not the small whole-page text
        const auto truth = test::placed_words(kelvra::test::build_pdf({row.page}));
        int compared = 0;
        for (const auto& word : truth) {
            if (!recognised_texts.count(word.text)) continue;
            SCOPED_TRACE(word.text);
            double best = 1e9;
            for (auto [it, end] = layer.equal_range(word.text); it != end; ++it)
                best = std::min(best, std::max(std::abs(it->second.x_min - word.x_min), std::abs(it->second.y_max - word.y_max)));
            EXPECT_LE(best, 3.0);
            ++compared;
        }
        EXPECT_GE(compared * 100, static_cast<int>(truth.size()) * 95) << entry.text;
    }
}

TEST(SearchableCopy, EmptyMapGivesTheInputBytes) {
    const core::Bytes pdf = kelvra::test::hello_pdf();
    EXPECT_EQ(applySearchableOcr(pdf, {}), pdf);
}

TEST(SearchableCopy, TextOnlyEntriesAndOutOfRangePages) {
    const core::Bytes pdf = kelvra::test::build_pdf({PageSpec{}, PageSpec{}});
    std::map<int, OcrPageEntry> pages;
    pages[2].text = "Second \xE2\x80\x9Cpage\xE2\x80\x9D text";
    pages[5].text = "nowhere";
    pages[1].text = " \x01 ";  // nothing left to draw
    const core::Bytes copy = applySearchableOcr(pdf, pages);
    const kelvra::test::PdfFile file(copy);
    EXPECT_EQ(file.qpdf_check().status, 0) << file.qpdf_check().output;
    EXPECT_EQ(file.text(1).find_first_not_of(" \n\f"), std::string::npos) << file.text(1);
    EXPECT_NE(file.text(2).find("Second \"page\" text"), std::string::npos) << file.text(2);
    EXPECT_NE(file.qdf().find(" 3 Tr "), std::string::npos);
}

TEST(SearchableCopy, FilenameTakesTheSuffixBeforeTheLastExtension) {
    const std::pair<const char*, const char*> rows[] = {
        {"scan.pdf", "scan (searchable).pdf"},
        {"report.v2.pdf", "report.v2 (searchable).pdf"},
        {"notes", "notes (searchable).pdf"},
        {"archive.PDF", "archive (searchable).PDF"},
        {"", " (searchable).pdf"},
    };
    for (const auto& [name, expected] : rows) EXPECT_EQ(searchableFilename(name), expected) << name;
}

TEST(SearchableCopy, TextIsNormalisedForTheStandardFont) {
    const std::pair<const char*, const char*> rows[] = {
        {"\xE2\x80\x98q\xE2\x80\x99 \xE2\x80\x9A\xE2\x80\x9B", "'q' ''"},
        {"\xE2\x80\x9Cq\xE2\x80\x9D \xE2\x80\x9E\xE2\x80\x9F", "\"q\" \"\""},
        {"a\xE2\x80\x90" "b\xE2\x80\x93" "c\xE2\x80\x95" "d", "a-b-c-d"},
        {"wait\xE2\x80\xA6", "wait..."},
        {"\xE2\x80\xA2 \xE2\x80\xA3 \xE2\x81\x83", "* * *"},
        {"\xE2\x98\x90 \xE2\x98\x91 \xE2\x98\x92 \xE2\x9C\x93 \xE2\x9C\x94 \xE2\x9C\x97 \xE2\x9C\x98", "[ ] [X] [X] [X] [X] [X] [X]"},
        {"a\x01\x08\x0B\x0C\x0E\x1F\x7F" "b", "ab"},
        {"a\tb\nc\rd", "a b c d"},
        {"\xC2\x80\xC2\x9F caf\xC3\xA9 \xC3\xBF \xC4\x80 \xE2\x82\xAC \xF0\x9F\x98\x80", "   caf\xC3\xA9 \xC3\xBF      "},
    };
    for (const auto& [in, expected] : rows) EXPECT_EQ(normalize_ocr_text(in), expected) << in;
}

}  // namespace
}  // namespace kelvra::ocr
