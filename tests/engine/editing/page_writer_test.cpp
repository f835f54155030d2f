// The one page writer (pdf/page_writer.h) through its callers: watermarks and the text stamper
// the annotation export uses. Pages that share resource dictionaries must come out with their
// additions on their own pages only.
#include <mupdf/pdf.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>

#include "editing/drawing.h"
#include "editing/edit_document.h"
#include "pdf/page_text_stamp.h"
#include "support/outside_readers.h"
#include "support/pdf_builder.h"

namespace kelvra::editing {
namespace {

using test::DocSpec;

// What one page's resources hold: "Font/F1" → "Helvetica" (a font's /BaseFont), other entries
// → "", and the font dictionary the page draws with, told apart by object identity.
struct PageResources {
    std::map<std::string, std::string> entries;
    const void* font_dict = nullptr;
};

std::vector<PageResources> resources_of(const Bytes& pdf) {
    EditDocument doc = EditDocument::load(pdf);
    std::vector<PageResources> pages(static_cast<std::size_t>(doc.page_count()));
    for (int i = 0; i < doc.page_count(); ++i) {
        pdf_obj* page = doc.page_object(i);
        const void* fonts = nullptr;
        // Entries collected into a C array inside MuPDF's frame, copied out after.
        struct Entry {
            char category[16], name[32], base[64];
        } entries[64];
        int count = 0;
        mupdf(doc.ctx(), [&](fz_context* c) noexcept {
            pdf_obj* res = pdf_dict_get_inheritable(c, page, PDF_NAME(Resources));
            fonts = pdf_resolve_indirect(c, pdf_dict_get(c, res, PDF_NAME(Font)));
            for (int k = 0; k < pdf_dict_len(c, res); ++k) {
                pdf_obj* category = pdf_dict_get_val(c, res, k);
                for (int n = 0; n < pdf_dict_len(c, category) && count < 64; ++n, ++count) {
                    Entry& e = entries[count];
                    fz_strlcpy(e.category, pdf_to_name(c, pdf_dict_get_key(c, res, k)), sizeof e.category);
                    fz_strlcpy(e.name, pdf_to_name(c, pdf_dict_get_key(c, category, n)), sizeof e.name);
                    fz_strlcpy(e.base, pdf_dict_get_name(c, pdf_dict_get_val(c, category, n), PDF_NAME(BaseFont)),
                               sizeof e.base);
                }
            }
        });
        auto& out = pages[static_cast<std::size_t>(i)];
        out.font_dict = fonts;
        for (int n = 0; n < count; ++n)
            out.entries[std::string(entries[n].category) + '/' + entries[n].name] = entries[n].base;
    }
    return pages;
}

// The entries a page gained: keys in `after` that `before` lacks.
std::map<std::string, std::string> added(const PageResources& before, const PageResources& after) {
    std::map<std::string, std::string> out;
    for (const auto& [k, v] : after.entries)
        if (!before.entries.count(k)) out[k] = v;
    return out;
}

TEST(PageWriter, AddsToSharedResourcesOnlyOnThePagesWrittenTo) {
    struct Writer {
        const char* name;
        const char* font;  // the standard font it draws with
        std::function<Bytes(const Bytes&)> write;  // writes on pages 1 and 3 of three
    } writers[] = {
        {"watermark", "Helvetica-Bold",
         [](const Bytes& pdf) {
             WatermarkOptions o;
             o.text = "STAMPED";
             o.pageIndices = {0, 2};
             return addWatermark(pdf, o);
         }},
        {"text stamp", "Helvetica",
         [](const Bytes& pdf) {
             pdf::PageTextStamper stamper(pdf);
             for (int page : {0, 2}) stamper.add({page, 72, 100, 24, "STAMPED"});
             return stamper.save();
         }},
    };
    struct Sharing {
        const char* name;
        DocSpec::Resources mode;
    } sharings[] = {
        {"own dictionaries naming one font dictionary", DocSpec::Resources::PerPage},
        {"one dictionary object", DocSpec::Resources::Shared},
        {"inherited from the page tree", DocSpec::Resources::Inherited},
    };
    for (const auto& sharing : sharings) {
        DocSpec spec;
        spec.resources = sharing.mode;
        for (const char* text : {"Page one", "Page two", "Page three"}) {
            test::PageSpec p;
            p.lines.push_back({72, 700, 12, text});
            spec.pages.push_back(p);
        }
        const Bytes source = test::build_pdf(spec);
        const auto before = resources_of(source);
        for (const auto& writer : writers) {
            SCOPED_TRACE(std::string(writer.name) + ", " + sharing.name);
            const Bytes out = writer.write(source);
            const auto after = resources_of(out);
            ASSERT_EQ(after.size(), 3u);
            EXPECT_EQ(after[1].entries, before[1].entries);  // the page not written to
            for (int i : {0, 2}) {
                const auto gained = added(before[i], after[i]);
                ASSERT_EQ(gained.count("Font/KF1"), 1u) << i;
                EXPECT_EQ(gained.at("Font/KF1"), writer.font);
                EXPECT_NE(after[i].font_dict, after[1].font_dict) << i;
            }
            EXPECT_NE(after[0].font_dict, after[2].font_dict);

            test::PdfFile file(out);
            const auto check = file.qpdf_check();
            EXPECT_EQ(check.status, 0) << check.output;
            for (int page : {1, 2, 3}) {
                const std::string text = file.text(page);
                EXPECT_EQ(text.find("STAMPED") != std::string::npos, page != 2) << page << ": " << text;
                EXPECT_NE(text.find("Page"), std::string::npos) << page;  // the page's own text still shows
            }
        }
    }
}

// Damaged files whose resources name the page itself or loop back on themselves. Copying such a
// category onto the page once made a loop of direct objects that crashed the writer on save.
TEST(PageWriter, ResourcesThatNameThePageOrThemselvesStillSave) {
    struct Case {
        const char* name;
        const char* page_resources;  // object 3 is the page, object 4 a dictionary
        const char* object_4;
    } cases[] = {
        {"a font category that is the page", "/Resources 4 0 R", "<</Font 3 0 R>>"},
        {"resources that are the page", "/Resources 3 0 R", "<<>>"},
        {"a font category that is the resources", "/Resources 4 0 R", "<</Font 4 0 R>>"},
        {"direct resources, font category the page", "/Resources <</Font 3 0 R>>", "<<>>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = std::string("%PDF-1.4\n1 0 obj <</Type/Catalog/Pages 2 0 R>> endobj\n") +
                                 "2 0 obj <</Type/Pages/Kids[3 0 R]/Count 1>> endobj\n" +
                                 "3 0 obj <</Type/Page/Parent 2 0 R/MediaBox[0 0 300 300]" + c.page_resources +
                                 "/Contents 5 0 R>> endobj\n4 0 obj " + c.object_4 + " endobj\n" +
                                 "5 0 obj <</Length 8>> stream\n0 0 m S\n\nendstream endobj\ntrailer <</Root 1 0 R>>\n%%EOF\n";
        const Bytes source(text.begin(), text.end());
        WatermarkOptions o;
        o.text = "STAMPED";
        test::PdfFile watermarked(addWatermark(source, o));
        EXPECT_NE(watermarked.text(1).find("STAMPED"), std::string::npos);
        pdf::PageTextStamper stamper(source);
        stamper.add({0, 72, 100, 24, "NOTED"});
        test::PdfFile stamped(stamper.save());
        EXPECT_NE(stamped.text(1).find("NOTED"), std::string::npos);
    }
}

}  // namespace
}  // namespace kelvra::editing
