// The check after every text redaction: the result is read back like any reader would, and a
// document that still shows a redacted value is refused.
#include <gtest/gtest.h>

#include <memory>

#include "core/user_error.h"
#include "editing/redaction.h"
#include "pdf/pdf_document.h"
#include "privacy/leak_check.h"
#include "privacy/text_redaction.h"
#include "support/outside_readers.h"
#include "support/pdf_builder.h"

namespace kelvra::privacy {
namespace {

using core::Bytes;
using test::PdfFile;

// The length counts data alone, without the newlines put around it, so "abc" gives /Length 3.
// dict_extra is appended straight after that number, so a non-empty one has to begin with a space.
std::string stream(const std::string& dict_extra, const std::string& data) {
    return "<< /Length " + std::to_string(data.size()) + dict_extra + " >>\nstream\n" + data + "\nendstream";
}

// One page saying `shown` in Helvetica (byte 1 drawn as the "ffi" ligature), with the extra
// page entries, catalog entries and objects (numbered from 6) given.
Bytes raw_page(const std::string& shown, const std::string& page_extra = "", const std::string& catalog_extra = "",
               const std::vector<std::string>& more = {}, const std::string& trailer_extra = "") {
    // An entry's place in this list is its object number, from the catalog as 1 to the content
    // stream as 5, and references such as 2 0 R rely on that order. The shown text goes into a PDF
    // literal string unescaped, so callers write PDF escapes themselves: the ligature case passes
    // a backslash and 001, the octal escape for byte 1, which /Differences maps to ffi.
    std::vector<std::string> objects{
        "<< /Type /Catalog /Pages 2 0 R " + catalog_extra + " >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R " +
            page_extra + " >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << /Type /Encoding /Differences [1 /ffi] >> >>",
        stream("", "BT /F1 12 Tf 72 700 Td (" + shown + ") Tj ET"),
    };
    // Extras follow the five fixed objects, so the first becomes object 6 and the second object 7,
    // the numbers callers use in /Annots, /Metadata and /Info.
    objects.insert(objects.end(), more.begin(), more.end());
    return test::raw_pdf(objects, trailer_extra);
}

// Keeps the order in which find_leaks reports. The test compares whole lists, so an extra,
// repeated or reordered place fails just as a missing one does.
std::vector<std::string> places(const Bytes& pdf, const std::string& value) {
    std::vector<std::string> out;
    for (const Leak& l : find_leaks(pdf, {value})) out.push_back(l.place);
    return out;
}

TEST(LeakCheck, MatchingIgnoresWhatReadersPutBetweenLetters) {
    struct Case {
        const char* text;
        const char* value;
        bool found;
    };
    const Case cases[] = {
        {"Jane Doe", "jane doe", true},
        {"Ja ne  Doe", "Jane Doe", true},            // split over runs
        {"Smith-\nson", "Smithson", true},            // hyphenated at a line end
        {"Smith\u00ADson", "Smithson", true},         // soft hyphen
        {"Gri\uFB03n", "Griffin", true},              // ligature
        {"555 0100", "555-0100", true},
        {"JaneDoe", "Jane Doe", true},
        {"Annual report", "Ann", false},              // inside a longer word
        {"Johnson", "John", false},
        {"mail: a@b.c.", "a@b.c", true},
        {"anything", "  ", false},
    };
    for (const Case& c : cases) EXPECT_EQ(text_reveals(c.text, c.value), c.found) << c.text << " / " << c.value;
}

TEST(LeakCheck, FindsValuesWhereverAReaderLooks) {
    test::DocSpec outlined;
    outlined.pages.resize(1);
    outlined.pages[0].lines.push_back({72, 700, 12, "Nothing personal"});
    outlined.outline.push_back({"Letters of Jane Doe", 1});
    test::PageSpec with_field;
    with_field.lines.push_back({72, 700, 12, "Form"});
    with_field.fields.push_back({test::FieldSpec::Kind::Text, "name", "", {"Jane Doe"}});
    test::PageSpec split;
    split.lines.push_back({72, 700, 12, "Ja"});
    // In 12 pt Helvetica "Ja" is (500 + 556) * 12 / 1000 = 12.7 wide, so this bold run starts at
    // 72 + 12.7 = 84.7, right where the first ends. The font change cuts the name into two runs
    // although it reads as one word.
    split.lines.push_back({84.7, 700, 12, "ne Doe", true});
    test::PageSpec hyphenated;
    hyphenated.lines.push_back({72, 700, 12, "Write to Jane Smith-"});
    hyphenated.lines.push_back({72, 686, 12, "son today"});
    // The creator spells its ampersand as an XML entity while the value searched for has the plain
    // character, so the metadata has to be decoded before it is compared.
    const std::string xmp = "<x:xmpmeta><dc:creator>Jane &amp; Doe</dc:creator><dc:title>Jane Doe</dc:title></x:xmpmeta>";
    struct Case {
        const char* what;
        Bytes pdf;
        const char* value;
        std::vector<std::string> places;
    };
    // Each document is built to hold its value in one kind of place, and the page text is a bare
    // "x" where the value sits outside the page content. The last row differs from the value by
    // one letter and must give an empty list.
    const Case cases[] = {
        {"runs of two fonts", test::build_pdf({split}), "Jane Doe", {"page 1"}},
        {"hyphenation", test::build_pdf({hyphenated}), "Jane Smithson", {"page 1"}},
        {"ligature", raw_page("Dr Gri\\001n"), "Griffin", {"page 1"}},
        {"bookmark", test::build_pdf(outlined), "Jane Doe", {"a bookmark"}},
        {"form field", test::build_pdf({with_field}), "Jane Doe", {"a form field"}},
        {"annotation", raw_page("x", "/Annots [6 0 R]", "", {"<< /Type /Annot /Subtype /Text /Rect [10 10 30 30] /Contents (Call Jane Doe) >>"}),
         "Jane Doe", {"an annotation on page 1"}},
        {"information", raw_page("x", "", "", {"<< /Author (Jane Doe) >>"}, "/Info 6 0 R"), "jane doe",
         {"the document information"}},
        {"XMP", raw_page("x", "", "/Metadata 6 0 R", {stream(" /Type /Metadata /Subtype /XML", xmp)}), "Jane & Doe",
         {"the XMP metadata"}},
        {"nowhere", raw_page("Jan Doe"), "Jane Doe", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(places(c.pdf, c.value), c.places) << c.what;
}

TEST(LeakCheck, RefusesAnIncompleteRedaction) {
    std::vector<test::PageSpec> spec(2);
    spec[0].lines.push_back({72, 700, 12, "Patient Jane Doe, born 1980"});
    spec[1].lines.push_back({72, 700, 12, "Signed: Jane Doe"});
    const Bytes pdf = test::build_pdf(spec);
    const pdf::PdfDocument doc(std::make_shared<const Bytes>(pdf));
    const auto pages = extractTextPositions(doc);

    // Only page 1's occurrence is given to the redaction, as if page 2 had never been located.
    std::vector<PiiMatch> matches = locateEntities({{"NAME", "Jane Doe", "[NAME]", 1, 0.9}}, pages);
    // The entity names page 1, but the search covers both pages and returns the matches in page
    // order, so pop_back drops the one on page 2.
    ASSERT_EQ(matches.size(), 2u);
    matches.pop_back();
    // FAIL is reached only if the call returns, which would mean the incomplete result was handed
    // over.
    try {
        redact_matches(pdf, matches, {"Jane Doe"}, editing::RedactionStyle::BlackBox, editing::DocumentMetadata::Remove);
        FAIL() << "delivered";
    } catch (const UserError& e) {
        // The whole message is compared: page 1 was boxed and so must not be listed beside page 2.
        EXPECT_STREQ(e.what(),
                     "The redacted document was not delivered: redacted text can still be found in it. "
                     "\"Jane Doe\" in page 2.");
    }

    // Boxes that miss the text (drawn beside it) leave every occurrence readable.
    std::vector<PiiMatch> beside = locateEntities({{"NAME", "Jane Doe", "", 1, 0.9}}, pages);
    // The first line of text ends near x = 225 and its name starts near 113, so a box moved by 300
    // begins past 410, clear of the text. The matches still say they are located, which shows that
    // the check reads the output and does not rely on them.
    for (auto& m : beside)
        for (auto& r : m.rects) r.x += 300;
    try {
        redact_matches(pdf, beside, {"Jane Doe"}, editing::RedactionStyle::Placeholder, editing::DocumentMetadata::Remove);
        FAIL() << "delivered";
    } catch (const UserError& e) {
        EXPECT_NE(std::string(e.what()).find("\"Jane Doe\" in page 1, page 2."), std::string::npos) << e.what();
    }

    // Every occurrence boxed: delivered, and outside readers agree.
    const TextRedaction done = redact_values(pdf, {"Jane Doe"}, editing::RedactionStyle::BlackBox, editing::DocumentMetadata::Remove);
    const PdfFile f(done.pdf);
    EXPECT_EQ(f.text(1).find("Jane"), std::string::npos);
    // "Patient" shares a line with the removed name, so finding it shows that the redaction took
    // out the name and not the whole line.
    EXPECT_NE(f.text(1).find("Patient"), std::string::npos);
    EXPECT_EQ(f.text(2).find("Doe"), std::string::npos);
    EXPECT_TRUE(done.notLocated.empty());
}

TEST(LeakCheck, MetadataOptionDecidesWhetherInformationSurvives) {
    const std::string xmp = "<x:xmpmeta><dc:creator>Jane Doe</dc:creator></x:xmpmeta>";
    // The information dictionary is object 6 and the XMP stream object 7, so the name occurs three
    // times: on the page, as the author and as the creator.
    const Bytes pdf = raw_page("Dear Jane Doe, hello", "", "/Metadata 7 0 R",
                               {"<< /Author (Jane Doe) /Title (Letter) >>", stream(" /Type /Metadata /Subtype /XML", xmp)},
                               "/Info 6 0 R");
    // The name on the page can be boxed, but keeping the metadata leaves two readable copies, so
    // the call has to throw.
    try {
        redact_values(pdf, {"Jane Doe"}, editing::RedactionStyle::BlackBox, editing::DocumentMetadata::Keep);
        FAIL() << "delivered with the author still named";
    } catch (const UserError& e) {
        // One value found in several places is reported once, with its places joined by commas.
        EXPECT_NE(std::string(e.what()).find("\"Jane Doe\" in the document information, the XMP metadata."), std::string::npos)
            << e.what();
    }
    const TextRedaction done = redact_values(pdf, {"Jane Doe"}, editing::RedactionStyle::BlackBox, editing::DocumentMetadata::Remove);
    const PdfFile f(done.pdf);
    const std::string qdf = f.qdf();
    // Besides the name, the keys that would point to the metadata and the information dictionary
    // have to be gone.
    EXPECT_EQ(qdf.find("Jane"), std::string::npos);
    EXPECT_EQ(qdf.find("/Metadata"), std::string::npos);
    EXPECT_EQ(qdf.find("/Info"), std::string::npos);
    EXPECT_NE(f.text(1).find("hello"), std::string::npos);

    // Kept metadata without the value is carried over.
    const Bytes plain = raw_page("Dear Jane Doe", "", "", {"<< /Title (Letter) >>"}, "/Info 6 0 R");
    // The title does not contain the value, so Keep has nothing to refuse here and the title must
    // still be readable afterwards.
    const PdfFile kept(redact_values(plain, {"Jane Doe"}, editing::RedactionStyle::BlackBox, editing::DocumentMetadata::Keep).pdf);
    EXPECT_NE(kept.info().find("Letter"), std::string::npos);
}

TEST(LeakCheck, ValuesNeverPlacedOnAPageAreNamed) {
    const Bytes pdf = raw_page("Dear Jane Doe", "", "", {"<< /Subject (Case 4471) >>"}, "/Info 6 0 R");
    // One value located, one that is nowhere: delivered, the second one named.
    const TextRedaction done =
        redact_values(pdf, {"Jane Doe", "Nobody Known"}, editing::RedactionStyle::BlackBox, editing::DocumentMetadata::Remove);
    // A value without a hit does not stop delivery by itself, since the output does not show it
    // either. The caller learns of it through this list.
    EXPECT_EQ(done.notLocated, (std::vector<std::string>{"Nobody Known"}));
    // A value only in the document information cannot be boxed: refused while it stays.
    try {
        // The value is not in the page text, so no box can remove it, and Keep leaves the subject
        // in place.
        redact_values(pdf, {"Case 4471"}, editing::RedactionStyle::BlackBox, editing::DocumentMetadata::Keep);
        FAIL();
    } catch (const UserError& e) {
        // Both sentences name the same value: the first says where it can still be read, the
        // second that no page position was found for it.
        EXPECT_STREQ(e.what(),
                     "The redacted document was not delivered: redacted text can still be found in it. \"Case 4471\" in "
                     "the document information. Could not locate on any page: \"Case 4471\".");
    }
}

}  // namespace
}  // namespace kelvra::privacy
