/*
 * Replaces text inside a page's content streams, first on bare stream strings and then on whole
 * documents. Typed text is normalised to plain punctuation, the wanted string is looked up as a
 * complete operand of a show operator, and the edit is made in a stream where it occurs exactly
 * once. Each edit gets a status of its own, and a document comes back only if at least one was
 * applied. The document tests read the result with outside tools, which shows both the changed
 * words and the ones that had to stay.
 */
#include "editing/inline_text.h"

#include <gtest/gtest.h>

#include "core/utf8.h"
#include "support/outside_readers.h"
#include "support/pdf_builder.h"

namespace kelvra::editing {
namespace {

using test::PdfFile;

std::u32string u32(const std::string& s) { return core::decode_utf8(s); }

int occurrences(const std::string& text, const std::string& word) {
    int n = 0;
    // The search resumes one character after each hit; resuming at the hit itself would never end.
    for (auto at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
    return n;
}

// An operand is compared after decoding, so literal, octal and hex spellings of one text are
// equal. The replacement keeps the spelling it found: <48656C6C6F> becomes <427965>, "Bye" in hex.
TEST(InlineText, FindsOnlyStringsShownWholeByTjOrQuote) {
    // Text and replacement are written in UTF-8 and decoded before the call, while the stream
    // holds raw bytes.
    struct Case {
        const char* name;
        std::string stream, text, replacement;
        int count;
        std::string replaced;  // when count is 1
    };
    // A few rows by their numbers: <414> is padded with a 0 to 41 40, which is "A@"; \101 is octal
    // for "A"; \222 is byte 0x92, the curly apostrophe in WinAnsi; and é is written back as the
    // single byte E9. Strings in comments, dictionaries and inline image data are not shown text
    // and must be neither counted nor changed.
    const Case cases[] = {
        {"literal", "BT (Hello) Tj ET", "Hello", "Bye", 1, "BT (Bye) Tj ET"},
        {"no space before Tj", "BT (Hello)Tj ET", "Hello", "Bye", 1, "BT (Bye)Tj ET"},
        {"quote operator", "BT (Hello)'\nET", "Hello", "Bye", 1, "BT (Bye)'\nET"},
        {"hex", "BT <48656C6C6F> Tj ET", "Hello", "Bye", 1, "BT <427965> Tj ET"},
        {"hex with odd digit count", "<414> Tj", "A@", "Z", 1, "<5A> Tj"},
        {"escapes read", "(a\\(b\\)\\\\) Tj", "a(b)\\", "ok", 1, "(ok) Tj"},
        {"octal escape", "(\\101BC) Tj", "ABC", "x", 1, "(x) Tj"},
        {"WinAnsi quote", "(don\\222t) Tj", "don\u2019t", "do not", 1, "(do not) Tj"},
        {"WinAnsi dash in hex", "<6196> Tj", "a\u2013", "b", 1, "<62> Tj"},
        {"line continuation", "(AB\\\nC) Tj", "ABC", "x", 1, "(x) Tj"},
        {"balanced parentheses", "(f(x)) Tj", "f(x)", "g", 1, "(g) Tj"},
        {"replacement escaped", "(a) Tj", "a", "(x)\\\n", 1, "(\\(x\\)\\\\\\n) Tj"},
        {"replacement as low bytes", "(cafe) Tj", "cafe", "caf\xC3\xA9", 1, "(caf\xE9) Tj"},
        {"replacement in hex", "<61> Tj", "a", "\xC3\xA9!", 1, "<E921> Tj"},
        {"TJ array (kerned)", "[(Hel) -20 (lo)] TJ", "Hello", "x", 0, ""},
        {"whole TJ element", "[(Hello)] TJ", "Hello", "x", 0, ""},
        {"other operator", "(Hello) Tf", "Hello", "x", 0, ""},
        {"operator is a longer word", "(Hello) Tjx", "Hello", "x", 0, ""},
        {"in a comment", "% (Hello) Tj\n", "Hello", "x", 0, ""},
        {"in a dictionary", "/P << /T (Hello) >> BDC (Hello) Tj EMC", "Hello", "Bye", 1,
         "/P << /T (Hello) >> BDC (Bye) Tj EMC"},
        {"inline image data", "BI /W 1 ID (Hello) Tj EI (Hello) Tj", "Hello", "Bye", 1, "BI /W 1 ID (Hello) Tj EI (Bye) Tj"},
        {"partial string", "(Hello world) Tj", "Hello", "x", 0, ""},
        {"twice", "(Hello) Tj (Hello) Tj", "Hello", "x", 2, ""},
        {"literal and hex alike", "(Hi) Tj <4869> Tj", "Hi", "x", 2, ""},
    };
    for (const Case& c : cases) {
        const StreamMatch m = replace_shown_string(c.stream, u32(c.text), u32(c.replacement));
        EXPECT_EQ(m.count, c.count) << c.name;
        // With no match or several, only the count matters, so the replaced text is compared just
        // for a single match.
        if (c.count == 1) {
            EXPECT_EQ(m.replaced, c.replaced) << c.name;
        }
    }
}

TEST(InlineText, NormalisesTypedTypography) {
    // Quotes, dashes and special spaces become their ASCII forms, one ellipsis becomes three dots,
    // and soft hyphens and zero-width characters disappear. Accented letters are not typography
    // and stay as typed.
    const std::pair<std::string, std::string> cases[] = {
        {"It\u2019s \u2018ok\u2019 \u201Aa\u2039b\u203A", "It's 'ok' 'a'b'"},
        {"\u201CHi\u201D \u201Elo\u00AB\u00BB", "\"Hi\" \"lo\"\""},
        {"a\u2010b\u2011c\u2012d\u2013e\u2014f\u2015g\u2212h", "a-b-c-d-e-f-g-h"},
        {"wait\u2026", "wait..."},
        {"a\u00A0b\u202Fc\u2009d\u200Ae", "a b c d e"},
        {"\u2022 one \u00B7 two", "* one * two"},
        {"co\u00ADop\u200Ber\u200Ca\u200Dti\uFEFFon", "cooperation"},
        {"caf\u00E9 \u00FC", "caf\u00E9 \u00FC"},
    };
    for (const auto& [typed, expected] : cases) EXPECT_EQ(normalize_typed_text(typed), expected) << typed;

    // é occurs twice in the input but is listed once, in the order of first appearance. A tab is
    // flagged although it is ASCII.
    EXPECT_EQ(untranslatable_chars("caf\u00E9 \u00FCber \u00E9\t\u20AC"),
              (std::vector<std::string>{"\u00E9", "\u00FC", "\t", "\u20AC"}));
    EXPECT_TRUE(untranslatable_chars("plain ASCII ~").empty());
}

// Helvetica lines: "Total" twice in the first stream and once in the second, and single runs.
Bytes two_stream_doc(bool compress) {
    // The last number of each line selects the content stream it goes into, so the final "Total"
    // stands alone in the second stream.
    test::PageSpec page;
    page.lines = {{72, 700, 12, "Total", false, 0, 0},
                  {72, 680, 12, "Total", false, 0, 0},
                  {72, 660, 12, "Twice", false, 0, 0},
                  {72, 640, 12, "Twice", false, 0, 0},
                  {72, 620, 12, "Its fine", false, 0, 0},
                  {72, 600, 12, "Cafe menu", false, 0, 0},
                  {72, 580, 12, "Total", false, 0, 1}};
    test::DocSpec doc;
    // The second page is left empty to serve as a page without content streams.
    doc.pages = {page, test::PageSpec{}};
    doc.compress = compress;
    return test::build_pdf(doc);
}

TEST(InlineText, AppliesEditsAndReportsEachOnesFate) {
    // Both forms must give the same outcome: in the compressed one the words cannot be found until
    // the stream is decoded.
    for (bool compress : {false, true}) {
        // Page numbers start at 1 here, so page 3 lies past the end of this document of two pages.
        const std::vector<InlineTextEdit> edits = {
            {1, "Total", "Sum"},                   // twice in stream 1, once in stream 2: that one
            {1, "Twice", "Once"},                  // only twice in one stream
            {1, "Its fine", "It\u2019s fine"},     // curly apostrophe typed
            {1, "Cafe menu", "Caf\u00E9 menu"},    // é kept, flagged
            {1, "Missing", "x"},
            {3, "Total", "x"},                      // no such page
        };
        const InlineEditOutcome out = applyInlineTextEdits(two_stream_doc(compress), edits);
        // Results are matched to edits by position, so there must be one for each, failures
        // included.
        ASSERT_EQ(out.results.size(), edits.size());
        const auto& r = out.results;
        // Two hits in the first stream do not end the search; the second stream has exactly one
        // and takes the edit.
        EXPECT_EQ(r[0].status, InlineEditStatus::Applied);
        EXPECT_EQ(r[0].appliedText, "Sum");
        EXPECT_EQ(r[1].status, InlineEditStatus::Ambiguous);
        EXPECT_EQ(r[1].message,
                  "\"Twice\" appears multiple times on this page \u2014 position-based disambiguation lands in a later "
                  "phase. Skipped.");
        EXPECT_EQ(r[2].status, InlineEditStatus::Applied);
        // The result reports the text as written, with a straight apostrophe, so the caller can
        // show what became of the typed one. Nothing is left to flag after that.
        EXPECT_EQ(r[2].appliedText, "It's fine");
        EXPECT_TRUE(r[2].untranslatableChars.empty());
        EXPECT_EQ(r[3].status, InlineEditStatus::Applied);
        // The flag is a warning and no refusal: the é was written, as the page text further down
        // confirms.
        EXPECT_EQ(r[3].untranslatableChars, std::vector<std::string>{"\u00E9"});
        EXPECT_EQ(r[4].status, InlineEditStatus::NotFound);
        EXPECT_EQ(r[4].message,
                  "Couldn't locate \"Missing\" in the page's content stream. Most likely the PDF uses CID fonts or "
                  "hex-string operands \u2014 neither is supported in v1. Use Edit Region as a fallback.");
        EXPECT_EQ(r[5].status, InlineEditStatus::Unsupported);

        // Some edits failed, but a document is still delivered because others were applied. It has
        // to be checked before the optional is dereferenced.
        ASSERT_TRUE(out.pdf);
        const PdfFile f(*out.pdf);
        EXPECT_EQ(f.qpdf_check().status, 0) << f.qpdf_check().output;
        const std::string text = f.text(1);
        // The first stream's two "Total" runs stay, the second stream's one became "Sum".
        EXPECT_NE(text.find("Sum"), std::string::npos) << text;
        // Three runs existed and one was replaced; a count of 2 shows that the ambiguous stream
        // was not touched.
        EXPECT_EQ(occurrences(text, "Total"), 2) << text;
        EXPECT_NE(text.find("It's fine"), std::string::npos) << text;
        EXPECT_NE(text.find("Caf\u00E9 menu"), std::string::npos) << text;
        EXPECT_EQ(text.find("Its fine"), std::string::npos) << text;
        EXPECT_EQ(text.find("Cafe menu"), std::string::npos) << text;
    }
}

TEST(InlineText, NothingAppliedDeliversNoDocument) {
    const InlineEditOutcome out = applyInlineTextEdits(two_stream_doc(false), {{1, "Twice", "x"}, {2, "Total", "x"}});
    // An empty optional tells the caller that there is nothing new to save.
    EXPECT_FALSE(out.pdf);
    EXPECT_EQ(out.results[0].status, InlineEditStatus::Ambiguous);
    // Page 2 has no content at all.
    EXPECT_EQ(out.results[1].status, InlineEditStatus::Unsupported);
    EXPECT_EQ(out.results[1].message, "Page has no content streams to edit");
}

// Hand-made content: kerned text in a TJ array and a hex operand.
TEST(InlineText, KernedTextIsNotFoundAndHexOperandsAreEdited) {
    // The hex operand spells "Hexed" (48 65 78 65 64), while "Kerned" is split into two pieces
    // with an adjustment between them.
    const std::string content = "BT /F1 12 Tf 72 700 Td [(Ker) -30 (ned)] TJ 0 -20 Td <4865786564> Tj ET";
    // The references count the objects from 1 in list order, so the content is object 4 and the
    // font object 5. The stream's length is taken from the string and stays right if the content
    // is changed.
    const Bytes pdf = test::raw_pdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
    });
    const InlineEditOutcome out = applyInlineTextEdits(pdf, {{1, "Kerned", "x"}, {1, "Hexed", "Plain"}});
    // No single operand equals "Kerned", even though a reader sees one word.
    EXPECT_EQ(out.results[0].status, InlineEditStatus::NotFound);
    EXPECT_EQ(out.results[1].status, InlineEditStatus::Applied);
    ASSERT_TRUE(out.pdf);
    const PdfFile f(*out.pdf);
    EXPECT_EQ(f.qpdf_check().status, 0);
    const std::string text = f.text(1);
    EXPECT_NE(text.find("Plain"), std::string::npos) << text;
    EXPECT_EQ(text.find("Hexed"), std::string::npos) << text;
    // The edit beside it rewrote the same stream, and the kerned array has to come through that
    // unchanged.
    EXPECT_NE(text.find("Kerned"), std::string::npos) << text;
}

// Two pages drawing one content stream: editing the first leaves the second as it was.
TEST(InlineText, AStreamSharedWithAnotherPageIsNotChangedForIt) {
    const std::string content = "BT /F1 12 Tf 72 700 Td (Shared words) Tj ET";
    // The same page text is used for objects 3 and 4, so both point at the one stream in object 5.
    const std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents [5 0 R] "
                             "/Resources << /Font << /F1 6 0 R >> >> >>";
    const Bytes pdf = test::raw_pdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
        page,
        page,
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
    });
    // Only page 1 is named. Writing the new text into object 5 itself would change page 2 as well,
    // so the edited page needs a stream of its own.
    const InlineEditOutcome out = applyInlineTextEdits(pdf, {{1, "Shared words", "Own words"}});
    ASSERT_TRUE(out.pdf);
    const PdfFile f(*out.pdf);
    EXPECT_EQ(f.qpdf_check().status, 0);
    EXPECT_NE(f.text(1).find("Own words"), std::string::npos) << f.text(1);
    EXPECT_NE(f.text(2).find("Shared words"), std::string::npos) << f.text(2);
}

}  // namespace
}  // namespace kelvra::editing
