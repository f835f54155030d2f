// Page and document operations, judged by outside readers (qpdf, poppler) wherever they prove it.
#include "editing/page_operations.h"

#include <gtest/gtest.h>
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
#include <zip.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>

#include "core/user_error.h"
#include "editing/page_list.h"
#include "editing/zip_archive.h"
#include "support/pdf_builder.h"
#include "support/pdf_tools.h"

namespace kelvra::editing {
namespace {

// A document whose page n says "Page n".
Bytes numbered(int pages, double width = 612, double height = 792) {
    // PDF coordinates start at the bottom left, so the text baseline sits 72 points below the top
    // edge: at the default height of 792 it lands at y = 720.
    std::vector<test::PageSpec> specs;
    for (int i = 1; i <= pages; ++i) {
        test::PageSpec p;
        p.width = width;
        p.height = height;
        p.lines.push_back({.x = 72, .y = height - 72, .text = "Page " + std::to_string(i)});
        specs.push_back(p);
    }
    return test::build_pdf(specs);
}

std::vector<std::string> page_texts(const Bytes& pdf) { return test::pdftotext_pages(pdf); }

// Fails without stopping the test, so a caller's own comparisons still run and report next to
// qpdf's complaint.
void expect_valid(const Bytes& pdf) {
    auto check = test::qpdf_check(pdf);
    EXPECT_EQ(check.status, 0) << check.output;
}

// A value read from the document's objects, inside MuPDF's error frame.
template <class Read>
auto read(const Bytes& pdf, Read read_fn) {
    // Every call parses the bytes afresh, so the value comes from what was saved and not from the
    // state of an editing session.
    EditDocument doc = EditDocument::load(pdf);
    // The result type is whatever read_fn returns. It has to be default-constructible and
    // assignable, because it is created here and filled in from inside the frame.
    decltype(read_fn(doc.ctx(), doc.doc())) value{};
    mupdf(doc.ctx(), [&](fz_context* c) noexcept { value = read_fn(c, doc.doc()); });
    return value;
}

std::string info_text(const Bytes& pdf, const char* key) {
    std::string out;
    EditDocument doc = EditDocument::load(pdf);
    // The pointer refers to memory held by the open document. It stays usable because doc lives
    // until the return value has been built as a string of its own.
    const char* text = nullptr;
    mupdf(doc.ctx(), [&](fz_context* c) noexcept {
        // MuPDF's dictionary lookups give null for a missing key and accept null as the
        // dictionary, so a file with no Info dictionary ends up as "<absent>" without a check at
        // each step.
        pdf_obj* v = pdf_dict_gets(c, pdf_dict_get(c, pdf_trailer(c, doc.doc()), PDF_NAME(Info)), key);
        text = pdf_is_string(c, v) ? pdf_to_text_string(c, v) : nullptr;
    });
    // The marker keeps a missing entry apart from an empty string, which would come back as "".
    return text ? text : "<absent>";
}

TEST(PageOperations, ArgumentErrorsUseTheUserFacingTexts) {
    // The cases capture these two by reference and run later in this same function, so both must
    // outlive the table.
    Bytes two = numbered(2), three = numbered(3);
    struct Case {
        const char* what;
        std::function<void()> run;
        std::string message;
    } cases[] = {
        {"merge of nothing", [] { merge_pdfs({}); }, "No PDFs to merge"},
        {"extract nothing", [&] { extract_pages(three, {}); }, "No pages specified for extraction"},
        {"extract page 0", [&] { extract_pages(three, {1, 0}); }, "Invalid page number: 0"},
        {"extract past the end", [&] { extract_pages(three, {4}); }, "Invalid page number: 4"},
        {"no ranges", [&] { split_by_ranges(three, {}); }, "No ranges specified"},
        {"range from 0", [&] { split_by_ranges(three, {{1, 2}, {0, 1}}); }, "Invalid range: 0-1"},
        {"range past the end", [&] { split_by_ranges(three, {{2, 4}}); }, "Invalid range: 2-4"},
        {"backward range", [&] { split_by_ranges(three, {{3, 2}}); }, "Invalid range: 3-2"},
        {"delete nothing", [&] { delete_pages(two, {}); }, "No pages specified for deletion"},
        {"delete 1 and 1 of two", [&] { delete_pages(two, {1, 1}); }, "Cannot delete all pages from a PDF"},
        {"delete every page", [&] { delete_pages(three, {1, 2, 3}); }, "Cannot delete all pages from a PDF"},
        {"order too short", [&] { reorder_pages(three, {2, 1}); }, "New order must contain exactly 3 page numbers"},
        {"order with a repeat", [&] { reorder_pages(three, {1, 1, 2}); },
         "New order must contain each page number exactly once"},
        {"order out of range", [&] { reorder_pages(three, {1, 2, 4}); },
         "New order must contain each page number exactly once"},
        {"rotation off the grid", [&] { rotate_pages(two, 45); }, "Rotation must be a multiple of 90 degrees"},
        {"blank pages past the end", [&] { insert_blank_pages(two, 3); }, "Invalid page position: 3"},
        {"a billion blank pages", [&] { insert_blank_pages(two, 0, 1000000000); },
         "Too many pages to add: 1000000000 (at most 10000 at once)"},
        {"a billion copies", [&] { duplicate_pages(two, {1, 2}, 1000000000); },
         "Too many pages to add: 2000000000 (at most 10000 at once)"},
        {"not a PDF", [] { get_metadata(Bytes{'h', 'e', 'l', 'l', 'o'}); }, ""},
        {"empty input", [] { get_metadata({}); }, "The PDF file is empty"},
    };
    // Each case must throw a UserError. A missing error is recorded and the loop goes on, while an
    // exception of another type is not caught here and ends the test.
    for (const auto& c : cases) {
        try {
            c.run();
            ADD_FAILURE() << c.what << ": no error";
        } catch (const UserError& e) {
            // An empty expected message means the wording is left open, but some text is still
            // required; the "not a PDF" case uses this. Because c.message is a std::string, the
            // comparison is by content and not by pointer.
            if (!c.message.empty()) EXPECT_EQ(e.what(), c.message) << c.what;
            else EXPECT_STRNE(e.what(), "") << c.what;
        }
    }
}

TEST(PageOperations, MergeKeepsInputOrderAndOneInputIsReturnedAsIs) {
    Bytes a = numbered(2), b = numbered(1);
    // Compares whole files byte for byte, so any rewrite of a single input would fail here even if
    // its pages looked the same.
    EXPECT_EQ(merge_pdfs({a}), a);  // not re-saved: no new producer marking

    // The same input is given twice and must contribute its pages both times: 2 + 1 + 2 = 5 pages.
    Bytes merged = merge_pdfs({a, b, a});
    expect_valid(merged);
    EXPECT_EQ(page_texts(merged), (std::vector<std::string>{"Page 1", "Page 2", "Page 1", "Page 1", "Page 2"}));
}

TEST(PageOperations, ExtractAndSplitCopyTheGivenPages) {
    Bytes doc = numbered(25);
    // The list sets the output order and may repeat a page, so three entries give three pages,
    // with page 3 at both ends.
    Bytes picked = extract_pages(doc, {3, 1, 3});
    expect_valid(picked);
    EXPECT_EQ(page_texts(picked), (std::vector<std::string>{"Page 3", "Page 1", "Page 3"}));

    // Ranges are 1-based and include both ends: {1, 10} is ten pages, and {21, 25} is five.
    auto parts = split_by_ranges(doc, {{1, 10}, {11, 20}, {21, 25}});
    // This has to be fatal, since the lines below index into parts.
    ASSERT_EQ(parts.size(), 3u);
    for (const Bytes& part : parts) expect_valid(part);
    EXPECT_EQ(test::pdfinfo_field(parts[0], "Pages"), "10");
    EXPECT_EQ(test::pdfinfo_field(parts[2], "Pages"), "5");
    EXPECT_EQ(page_texts(parts[1]).front(), "Page 11");
    EXPECT_EQ(page_texts(parts[2]).back(), "Page 25");

    auto singles = split_into_single_pages(numbered(3));
    ASSERT_EQ(singles.size(), 3u);
    EXPECT_EQ(page_texts(singles[2]), std::vector<std::string>{"Page 3"});
}

TEST(PageOperations, RotationAddsToTheCurrentValueWithoutReducingIt) {
    // The third page is left without a rotation set, which covers adding to a missing value as
    // well as to an existing one.
    std::vector<test::PageSpec> specs(3);
    specs[0].rotate = 270;
    specs[1].rotate = 90;
    Bytes doc = test::build_pdf(specs);
    auto rotations = [](const Bytes& pdf) {
        return read(pdf, [](fz_context* c, pdf_document* d) {
            std::array<int, 3> r{};
            // Reads the page's own entry, with MuPDF's zero-based page index. A missing Rotate
            // reads as 0, so the last page needs no special case.
            for (int i = 0; i < 3; ++i) r[static_cast<std::size_t>(i)] = pdf_dict_get_int(c, pdf_lookup_page_obj(c, d, i), PDF_NAME(Rotate));
            return r;
        });
    };

    // Page 1 goes from 270 to 360 and is stored that way, not wrapped to 0. Pages 2 and 3 are not
    // listed and keep 90 and 0.
    Bytes first = rotate_pages(doc, 90, {1, 9});  // 9 is outside: skipped
    expect_valid(first);
    EXPECT_EQ(rotations(first), (std::array<int, 3>{360, 90, 0}));
    // The key repeats pdfinfo's padded per-page label, which it prints when given a page range
    // with -f and -l.
    EXPECT_EQ(test::pdfinfo_field(first, "Page    1 rot", "-f 1 -l 1"), "0");  // 360 reads as upright

    // Starts again from doc, not from the result above: 270 - 90 = 180, 90 - 90 = 0 and 0 - 90 =
    // -90. The negative value is kept as it is.
    Bytes all = rotate_pages(doc, -90);  // no list: every page
    EXPECT_EQ(rotations(all), (std::array<int, 3>{180, 0, -90}));
}

TEST(PageOperations, DeleteRemovesPagesInPlace) {
    test::DocSpec spec;
    for (int i = 1; i <= 4; ++i) {
        test::PageSpec p;
        p.lines.push_back({.text = "Page " + std::to_string(i)});
        spec.pages.push_back(p);
    }
    spec.outline = {{.title = "Start", .page = 1}};
    Bytes doc = test::build_pdf(spec);

    // Three entries against four pages stay under the limit, whereas {1, 1} on a two-page file is
    // refused in the argument test although one page would be left.
    Bytes out = delete_pages(doc, {4, 2, 2});  // the repeat counts toward the limit, but is removed once
    expect_valid(out);
    EXPECT_EQ(page_texts(out), (std::vector<std::string>{"Page 1", "Page 3"}));
    // Saved in place: the document's own structures stay.
    EXPECT_TRUE(read(out, [](fz_context* c, pdf_document* d) {
        // Looks for the outline in the catalog. It shows that the entry survived, not where its
        // items lead.
        return pdf_dict_get(c, pdf_dict_get(c, pdf_trailer(c, d), PDF_NAME(Root)), PDF_NAME(Outlines)) != nullptr;
    }));
}

TEST(PageOperations, ReorderFollowsTheNewOrder) {
    // Each entry names the old page that goes in that position, so {3, 1, 2} puts old page 3
    // first. Reading it the other way round would give 2, 3, 1.
    Bytes out = reorder_pages(numbered(3), {3, 1, 2});
    expect_valid(out);
    EXPECT_EQ(page_texts(out), (std::vector<std::string>{"Page 3", "Page 1", "Page 2"}));
}

// A file's own page count is not believed: operations see the pages its tree holds, and what they
// write has a page tree that tells the truth.
TEST(PageOperations, AForgedPageCountGivesWayToThePagesFound) {
    // The strings are objects 1 to 5 in order, which the references between them rely on. The page
    // tree claims 100000000 pages but its Kids array names a single one, object 3.
    Bytes forged = test::raw_pdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 100000000 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
        "<< /Length 40 >>\nstream\nBT /F1 12 Tf 72 700 Td (Only page) Tj ET\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    });
    // The cases below assume that the loader sees one page; if it believed the forged count, they
    // could run over millions of pages, so the test stops here.
    ASSERT_EQ(get_metadata(forged).page_count, 1);
    struct Case {
        const char* what;
        std::function<Bytes()> run;
        std::vector<std::string> texts;
    } cases[] = {
        {"merge with itself", [&] { return merge_pdfs({forged, forged}); }, {"Only page", "Only page"}},
        {"blank page after", [&] { return insert_blank_pages(forged, 1); }, {"Only page", ""}},
        {"duplicate", [&] { return duplicate_pages(forged, {1}); }, {"Only page", "Only page"}},
        {"rotate in place", [&] { return rotate_pages(forged, 90); }, {"Only page"}},
    };
    // The expected page count is taken from the number of expected texts, with "" standing for a
    // blank page. Checking it through pdfinfo has an outside reader confirm the count as well as
    // the text.
    for (const auto& c : cases) {
        Bytes out = c.run();
        expect_valid(out);
        EXPECT_EQ(test::pdfinfo_field(out, "Pages"), std::to_string(c.texts.size())) << c.what;
        EXPECT_EQ(page_texts(out), c.texts) << c.what;
    }
}

TEST(PageOperations, BlankPagesTakeTheFirstPageSizeAndGoBeforeThePosition) {
    // An unusual page size, so that a blank page made with a fixed default size would be noticed.
    Bytes doc = numbered(2, 300, 400);
    // Position 0 means before the first page, and the last argument is the number of blank pages.
    Bytes front = insert_blank_pages(doc, 0, 2);
    expect_valid(front);
    EXPECT_EQ(page_texts(front), (std::vector<std::string>{"", "", "Page 1", "Page 2"}));
    EXPECT_EQ(test::pdfinfo_field(front, "Page    1 size", "-f 1 -l 1"), "300 x 400 pts");

    // A position equal to the page count appends, and leaving out the number adds one page.
    // Position 3 on a two-page file is refused in the argument test.
    Bytes back = insert_blank_pages(doc, 2);
    EXPECT_EQ(page_texts(back), (std::vector<std::string>{"Page 1", "Page 2", ""}));
}

TEST(PageOperations, DuplicatedPagesFollowTheirOriginalAndOwnTheirAnnotations) {
    std::vector<test::PageSpec> specs(2);
    specs[0].lines.push_back({.text = "Page 1"});
    specs[1].lines.push_back({.text = "Page 2"});
    // The form field gives page 2 a widget annotation, which is what the ownership check further
    // down follows.
    specs[1].fields.push_back({.name = "amount", .values = {"12"}});
    // The last argument counts the added copies, not the total: 2 copies plus the original show
    // page 2 three times.
    Bytes out = duplicate_pages(test::build_pdf(specs), {2}, 2);
    expect_valid(out);
    EXPECT_EQ(page_texts(out), (std::vector<std::string>{"Page 1", "Page 2", "Page 2", "Page 2"}));
    // Each copy has a widget of its own, pointing back at its own page.
    auto owners = read(out, [](fz_context* c, pdf_document* d) {
        // Keyed by the annotation's object number, so pages sharing one widget would collapse into
        // one entry and the size check below would catch it.
        std::map<int, int> annot_to_page;
        // Zero-based indexes 1 to 3 are the original page 2 and its two copies; page 1 has no
        // field and is left out.
        for (int i = 1; i < 4; ++i) {
            pdf_obj* page = pdf_lookup_page_obj(c, d, i);
            pdf_obj* annot = pdf_array_get(c, pdf_dict_get(c, page, PDF_NAME(Annots)), 0);
            // Stores 1 when the widget's P entry refers to the very page that lists it, by object
            // number. A copy still pointing at the original page gives 0.
            annot_to_page[pdf_to_num(c, annot)] = pdf_to_num(c, pdf_dict_get(c, annot, PDF_NAME(P))) == pdf_to_num(c, page);
        }
        return annot_to_page;
    });
    ASSERT_EQ(owners.size(), 3u);
    for (auto [annot, own] : owners) EXPECT_EQ(own, 1) << "annotation " << annot;
}

TEST(PageOperations, NewDocumentsLeaveTheSourceDocumentLevelStructuresBehind) {
    test::DocSpec spec;
    spec.pages.resize(3);
    spec.pages[0].lines.push_back({.text = "Page 1"});
    spec.pages[0].fields.push_back({.name = "name", .values = {"Ada"}});
    spec.outline = {{.title = "Chapter", .page = 3}};
    // The source needs a title, an outline and a form field of its own; otherwise finding none of
    // them in the results would prove nothing.
    MetadataUpdate title;
    title.title = "Source title";
    Bytes source = set_metadata(test::build_pdf(spec), title);
    // Confirms the title really is in the source before its absence is tested in the outputs.
    ASSERT_EQ(info_text(source, "Title"), "Source title");

    // One result from each operation that builds a new document. Those that save in place, such as
    // deletion, keep these structures and are tested separately.
    for (const Bytes& out : {extract_pages(source, {1}), merge_pdfs({source, source}), reorder_pages(source, {3, 2, 1}),
                             duplicate_pages(source, {1}), split_into_single_pages(source).front()}) {
        expect_valid(out);
        EXPECT_EQ(info_text(out, "Title"), "<absent>");
        EXPECT_EQ(info_text(out, "Producer"), kProducer);
        auto root_keys = read(out, [](fz_context* c, pdf_document* d) {
            pdf_obj* root = pdf_dict_get(c, pdf_trailer(c, d), PDF_NAME(Root));
            // Packs three findings into one number: 1 for an outline, 2 for a form, 4 for a name
            // tree. A failure showing 3 would mean that the outline and the form both came along.
            return (pdf_dict_get(c, root, PDF_NAME(Outlines)) ? 1 : 0) + (pdf_dict_get(c, root, PDF_NAME(AcroForm)) ? 2 : 0) +
                   (pdf_dict_get(c, root, PDF_NAME(Names)) ? 4 : 0);
        });
        EXPECT_EQ(root_keys, 0);
    }
    // The page's own annotations travel with it.
    Bytes first = extract_pages(source, {1});
    // The count of 1 is the widget of the "name" field on page 1. It is kept even though the form
    // dictionary in the catalog is not.
    EXPECT_EQ(read(first, [](fz_context* c, pdf_document* d) {
                  return pdf_array_len(c, pdf_dict_get(c, pdf_lookup_page_obj(c, d, 0), PDF_NAME(Annots)));
              }),
              1);
}

TEST(PageOperations, DefaultSavesMarkTheInformationAndCompressDoesNot) {
    Bytes doc = numbered(2);
    Bytes rotated = rotate_pages(doc, 90);
    EXPECT_EQ(info_text(rotated, "Producer"), kProducer);
    EXPECT_EQ(info_text(rotated, "Creator"), kProducer);
    // The dates depend on when the test runs, so their presence is checked and not their value.
    EXPECT_NE(info_text(rotated, "ModDate"), "<absent>");
    EXPECT_NE(info_text(rotated, "CreationDate"), "<absent>");

    Bytes compressed = compress_pdf(doc);
    expect_valid(compressed);
    // Compared with the source instead of a fixed text, so the check holds whether or not the
    // built file has these entries: both sides would read "<absent>".
    EXPECT_EQ(info_text(compressed, "Producer"), info_text(doc, "Producer"));
    EXPECT_EQ(info_text(compressed, "ModDate"), info_text(doc, "ModDate"));
    // qpdf lists an object kept inside an object stream as "compressed; stream = ...", so finding
    // this text shows that objects were packed.
    EXPECT_NE(test::run_on_pdf("qpdf --show-xref {}", compressed).output.find("compressed; stream"), std::string::npos);
    EXPECT_EQ(page_texts(compressed), page_texts(doc));
}

TEST(PageOperations, CompressReturnsItsResultEvenWhenTheFileGrows) {
    // A tiny file with plain streams gains more from the rewrite (object stream, cross-reference
    // stream) than it saves; the caller reports the negative reduction.
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>",
        "<< /Length 17 >>\nstream\n0 0 m 100 100 l S\nendstream",
    };
    Bytes doc = test::raw_pdf(objects);
    // The handwritten file must pass qpdf first, so that a complaint about the output can be put
    // down to the compression.
    ASSERT_EQ(test::qpdf_check(doc).status, 0) << test::qpdf_check(doc).output;
    Bytes out = compress_pdf(doc);
    expect_valid(out);
    // Strictly larger: returning the input unchanged whenever the rewrite does not pay off would
    // fail here.
    EXPECT_GT(out.size(), doc.size());
}

TEST(PageOperations, MetadataRoundTrip) {
    MetadataUpdate update;
    update.title = "Quarterly report";
    update.author = "Zoë Example";  // outside ASCII: stored as a text string, read back alike
    // Given as a list and expected back as the same list, so writing and reading must agree on how
    // the keywords are joined in the file.
    update.keywords = std::vector<std::string>{"finance", "q3"};
    Bytes out = set_metadata(numbered(2), update);
    expect_valid(out);
    Metadata m = get_metadata(out);
    EXPECT_EQ(m.title, "Quarterly report");
    EXPECT_EQ(m.author, "Zoë Example");
    // A field that was never set reads back as no value, not as an empty string.
    EXPECT_FALSE(m.subject.has_value());  // only the fields given are written
    EXPECT_EQ(m.keywords, (std::vector<std::string>{"finance", "q3"}));
    EXPECT_EQ(m.producer, kProducer);
    // Must be fatal, because the next line dereferences the optional.
    ASSERT_TRUE(m.modification_date.has_value());
    // The length fixes the form of the date: 10 characters for the day, the T, 8 for the time and
    // the Z make 20.
    EXPECT_EQ(m.modification_date->size(), 20u) << *m.modification_date;  // 2024-05-01T10:00:00Z
    EXPECT_EQ(m.page_count, 2);
    // pdfinfo reads the title too, so a mistake shared by set_metadata and get_metadata cannot
    // hide.
    EXPECT_EQ(test::pdfinfo_field(out, "Title"), "Quarterly report");
}

TEST(PageOperations, EncryptedInputsAreEditedWithoutAPassword) {
    // Encrypted with an empty user password, as many "protected" files are.
    Bytes plain = numbered(2);
    test::TempDir dir;
    auto in = dir.path() / "in.pdf", out = dir.path() / "out.pdf";
    {
        // The inner block closes the stream, which flushes the file to disk before qpdf opens it.
        std::ofstream f(in, std::ios::binary);
        f.write(reinterpret_cast<const char*>(plain.data()), static_cast<std::streamsize>(plain.size()));
    }
    // qpdf takes the user password, the owner password and the key length in that order. The empty
    // first one lets readers open the file without asking.
    std::string cmd = "qpdf --encrypt '' owner-secret 256 -- '" + in.string() + "' '" + out.string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::ifstream f(out, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    Bytes encrypted((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());

    Bytes extracted = extract_pages(encrypted, {2});  // a new document: decrypted copies
    expect_valid(extracted);
    EXPECT_EQ(page_texts(extracted), std::vector<std::string>{"Page 2"});
    EXPECT_EQ(test::pdfinfo_field(extracted, "Encrypted"), "no");

    Bytes rotated = rotate_pages(encrypted, 90);  // in place: stays encrypted
    expect_valid(rotated);
    // pdfinfo follows "yes" with the permissions and the algorithm, so just the first three
    // characters are compared.
    EXPECT_EQ(test::pdfinfo_field(rotated, "Encrypted").substr(0, 3), "yes");
    EXPECT_EQ(page_texts(rotated).size(), 2u);
}

std::map<std::string, Bytes> unzip(const Bytes& zip) {
    zip_error_t error;
    // The 0 tells libzip not to free the buffer. It stays the caller's and must live until the
    // archive is closed.
    zip_source_t* src = zip_source_buffer_create(zip.data(), zip.size(), 0, &error);
    zip_t* archive = zip_open_from_source(src, ZIP_RDONLY, &error);
    std::map<std::string, Bytes> entries;
    // An archive that cannot be opened gives an empty map, which the caller's entry count then
    // reports.
    if (!archive) return entries;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_stat_t st;
        // The size reported here is the uncompressed one, so the buffer below holds the whole
        // entry in a single read.
        zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &st);
        zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
        Bytes data(st.size);
        zip_fread(file, data.data(), st.size);
        zip_fclose(file);
        // A later entry with the same name overwrites the earlier one, so duplicate names in an
        // archive show up as too few entries.
        entries[st.name] = std::move(data);
    }
    zip_close(archive);
    return entries;
}

TEST(ZipArchive, NamesEntriesAndFallsBackToNumberedNames) {
    Bytes doc = numbered(25);
    auto parts = split_by_ranges(doc, {{1, 10}, {11, 20}, {21, 25}});
    // Two names for three documents, so the last one has to get a fallback name, numbered from 1
    // by its place in the list.
    Bytes zip = zip_documents(parts, {"report_part1_pages_1-10.pdf", "report_part2_pages_11-20.pdf"});
    auto entries = unzip(zip);
    // Checked before the lookups below, because operator[] adds an empty entry for a name that is
    // missing and would change the count.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries["report_part1_pages_1-10.pdf"], parts[0]);
    EXPECT_EQ(entries["report_part2_pages_11-20.pdf"], parts[1]);
    EXPECT_EQ(entries["document_3.pdf"], parts[2]);  // no name given for the third

    // Names never leave the archive's folder, and a repeated name does not replace a document.
    auto odd = unzip(zip_documents({parts[0], parts[1], parts[2]}, {"../../evil.pdf", "a.pdf", "a.pdf"}));
    // Each slash becomes an underscore and the dots stay, so "../../evil.pdf" turns into one plain
    // file name with no folder part.
    EXPECT_EQ(odd.count(".._.._evil.pdf"), 1u);
    // The first document keeps the plain name; the second one asking for it gets "a (2).pdf".
    EXPECT_EQ(odd["a.pdf"], parts[1]);
    EXPECT_EQ(odd["a (2).pdf"], parts[2]);
}

TEST(PageLists, ParseNumbersAndRanges) {
    EXPECT_EQ(parse_page_list("2,5"), (std::vector<int>{2, 5}));
    EXPECT_EQ(parse_page_list("1-3,7"), (std::vector<int>{1, 2, 3, 7}));
    // A single number becomes a range that starts and ends on itself: "12" gives 12 to 12.
    auto ranges = parse_page_ranges("1-3,4-9,12");
    ASSERT_EQ(ranges.size(), 3u);
    EXPECT_EQ(ranges[1].start, 4);
    EXPECT_EQ(ranges[1].end, 9);
    EXPECT_EQ(ranges[2].start, 12);
    EXPECT_EQ(ranges[2].end, 12);
    // Unlike parse_page_list, which refuses "3-1" below, the range parser lets a backward range
    // through and leaves the judgement to split_by_ranges.
    EXPECT_EQ(parse_page_ranges("5-3")[0].start, 5);  // the operation reports "Invalid range: 5-3"
    // Covers empty items, missing ends, signs, decimals and a second dash; none of them may be
    // skipped or half read.
    for (const char* bad : {"", "1,,2", "a", "1-", "-2", "3-1", "1.5", "2,+3", "1-2-3"})
        EXPECT_THROW(parse_page_list(bad), UserError) << bad;
    for (const char* bad : {"", "1-x", "1,", "4--5"}) EXPECT_THROW(parse_page_ranges(bad), UserError) << bad;
}

// Page numbers go up to the largest int; a range ending there neither wraps around nor expands
// into billions of numbers.
TEST(PageLists, RangesUpToTheLargestNumberEnd) {
    // Both ends are included and the upper one is the largest int, so a counter stepped past it
    // would overflow instead of ending the loop.
    EXPECT_EQ(parse_page_list("2147483646-2147483647"), (std::vector<int>{2147483646, 2147483647}));
    // The same kind of span that the list parser refuses below is fine here, since a range keeps
    // just its two ends and is not expanded.
    EXPECT_EQ(parse_page_ranges("1-2147483647")[0].end, 2147483647);
    // The first would expand to over two billion numbers. The second asks for 600000 twice,
    // 1200000 in all, so repeating pages is no way round the limit. The third is one more than an
    // int can hold.
    for (const char* bad : {"1-2147483647", "1-600000,1-600000", "2147483648"}) {
        try {
            parse_page_list(bad);
            ADD_FAILURE() << bad;
        } catch (const UserError& e) {
            // The message quotes the whole list as given, not just the item that failed.
            EXPECT_EQ(e.what(), "Invalid page list: " + std::string(bad));
        }
    }
}

}  // namespace
}  // namespace kelvra::editing
