// Document analysis (which pages are sampled and what they say about the document) and the
// cached classification.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ai/document_analysis.h"
#include "ai/document_classification.h"
#include "ai_fixture.h"
#include "pdf/pdf_document.h"
#include "support/pdf_builder.h"

using namespace kelvra;
using namespace kelvra::test;
using nlohmann::json;

namespace {

// A document described page by page; it records which pages were asked for.
class Pages : public ai::DocumentPages {
public:
    explicit Pages(std::vector<ai::PageContent> pages) : pages_(std::move(pages)) {}
    int page_count() override { return static_cast<int>(pages_.size()); }
    ai::PageContent page(int n) override {
        // Recorded in call order, so a test can check the sequence of requests as well as the set.
        // Pages count from 1, and at() throws for a number outside the document.
        asked.push_back(n);
        return pages_.at(static_cast<std::size_t>(n - 1));
    }
    std::vector<int> asked;

private:
    std::vector<ai::PageContent> pages_;
};

// Each constant holds a text length and an image count, and falls under a different rule of
// profile_page: text, vision and hybrid, in this order.
constexpr ai::PageContent kText{2000, 0};
constexpr ai::PageContent kPicture{20, 1};
constexpr ai::PageContent kIllustrated{300, 3};

}  // namespace

// The expected lists are in the order of asking: first, last, then the three between. With 12
// pages a step of 3 from page 1 gives 4, 7 and 10; with 6 pages the step is 1, so 2, 3 and 4 are
// read and page 5 is left out. Five pages or fewer are all read in order, and an empty document
// asks for none.
TEST(DocumentAnalysis, SamplesFirstLastAndThreeEvenlySpacedPages) {
    struct Case {
        int pages;
        std::vector<int> sampled;
    } cases[] = {{12, {1, 12, 4, 7, 10}}, {5, {1, 2, 3, 4, 5}}, {1, {1}}, {6, {1, 6, 2, 3, 4}}, {0, {}}};
    for (auto& c : cases) {
        Pages doc(std::vector<ai::PageContent>(static_cast<std::size_t>(c.pages), kText));
        auto a = ai::analyze_document(doc);
        EXPECT_EQ(doc.asked, c.sampled) << c.pages << " pages";
        // The total counts the whole document, not the sample: 12 here although five pages were
        // read.
        EXPECT_EQ(a.total_pages, c.pages);
    }
}

// The cases sit on both sides of each limit. An image with under 100 characters, or more than five
// images whatever the text, gives vision. Failing that, three or more images with under 500
// characters give hybrid, and the rest is text. A page of 50 characters and 7 images meets all the
// conditions, and vision wins.
TEST(DocumentAnalysis, PageProfilesTakeTheFirstMatchingRule) {
    struct Case {
        ai::PageContent page;
        const char* density;
        const char* mode;
    } cases[] = {
        {{99, 1}, "high", "vision"},   {{100, 1}, "low", "text"},     {{0, 0}, "low", "text"},
        {{499, 3}, "medium", "hybrid"}, {{500, 3}, "low", "text"},    {{499, 2}, "low", "text"},
        {{5000, 6}, "high", "vision"},  {{5000, 5}, "low", "text"},   {{50, 7}, "high", "vision"},
    };
    for (auto& c : cases) {
        auto p = ai::profile_page(3, c.page);
        EXPECT_EQ(p.visual_density, c.density) << c.page.text_length << "/" << c.page.image_count;
        EXPECT_EQ(p.recommended_mode, c.mode) << c.page.text_length << "/" << c.page.image_count;
        EXPECT_EQ(p.has_images, c.page.image_count > 0);
    }
}

// Five pages are the most that are all sampled, so each page weighs exactly 20 % and the shares
// can land on the limits.
TEST(DocumentAnalysis, DefaultModeNeedsMoreThan60PercentVisionOr40PercentHybrid) {
    struct Case {
        std::vector<ai::PageContent> pages;
        const char* mode;
    } cases[] = {
        {{kPicture, kPicture, kPicture, kText, kText}, "text"},          // 3 of 5 vision: exactly 60 %
        {{kPicture, kPicture, kPicture, kPicture, kText}, "vision"},     // 80 %
        {{kIllustrated, kIllustrated, kText, kText, kText}, "text"},     // 2 of 5 hybrid: exactly 40 %
        {{kIllustrated, kIllustrated, kIllustrated, kText, kText}, "hybrid"},
        {{kPicture, kPicture, kPicture, kIllustrated, kIllustrated}, "text"},  // neither rule passes
    };
    for (auto& c : cases) {
        Pages doc(c.pages);
        EXPECT_EQ(ai::analyze_document(doc).recommended_default_mode, c.mode);
    }
    // The lists hold page numbers from 1, not indexes. The average covers all five pages: 6320 / 5
    // = 1264 characters.
    Pages mixed({kPicture, kIllustrated, kText, kText, kText});
    auto a = ai::analyze_document(mixed);
    EXPECT_EQ(a.visual_pages, std::vector<int>{1});
    EXPECT_EQ(a.hybrid_pages, std::vector<int>{2});
    EXPECT_EQ(a.text_pages, (std::vector<int>{3, 4, 5}));
    EXPECT_DOUBLE_EQ(a.average_text_length, (20 + 300 + 2000 * 3) / 5.0);
}

TEST(DocumentAnalysis, APdfPageCountsCharactersNotBytes) {
    // Each page draws one image, so fewer than 100 characters of text make it a "vision" page.
    struct Case {
        std::vector<std::string> lines;
        int characters;
    } cases[] = {
        {{std::string(60, 'a')}, 60},
        {{[] {
             std::string s;
             for (int i = 0; i < 60; ++i) s += "\u00e9";  // é: two bytes in UTF-8
             return s;
         }()},
         60},
        {{"Grüße aus Köln", "naïve café"}, 14 + 1 + 10},  // two lines join with one space
    };
    std::vector<test::PageSpec> pages;
    for (const auto& c : cases) {
        test::PageSpec page;
        double y = 700;
        // y drops by 20 before each use, to 680 and then 660, so the second string stands on a
        // line of its own below the first.
        for (const auto& line : c.lines) page.lines.push_back({72, y -= 20, 12, line});
        page.image_draws = 1;
        pages.push_back(page);
    }
    pdf::DocumentPool pool(std::make_shared<const pdf::Bytes>(test::build_pdf(pages)));
    ai::PdfPages doc(pool);
    ASSERT_EQ(doc.page_count(), 3);
    for (int i = 0; i < 3; ++i) {
        auto content = doc.page(i + 1);
        EXPECT_EQ(content.text_length, cases[i].characters) << "page " << i + 1;
        EXPECT_EQ(content.image_count, 1);
        // The 60 accented letters are 120 bytes, so a count in bytes would pass the limit of 100
        // and turn the second page into a "text" page.
        EXPECT_EQ(ai::profile_page(i + 1, content).recommended_mode, "vision") << "page " << i + 1;
    }
}

TEST(DocumentClassification, UsesTheCacheForADayThenAsksTheService) {
    AiWiring w;
    ai::MemoryClassificationCache cache;
    constexpr std::int64_t kHour = 60LL * 60 * 1000, kNow = 1'760'000'000'000;
    ai::WallClock clock = [] { return kNow; };
    std::vector<std::string> pages{"Abstract. We study", "Methods", "Results", "Page four is never sent"};

    struct Case {
        std::optional<int> cached_hours_ago;
        bool asks_service;
    } cases[] = {{23, false}, {25, true}, {std::nullopt, true}};
    for (auto& c : cases) {
        // Each case gets its own hash ("doc-23", "doc-25", "doc--1"), so an entry stored by one
        // can't answer another.
        std::string hash = "doc-" + std::to_string(c.cached_hours_ago.value_or(-1));
        if (c.cached_hours_ago)
            cache.put(hash, {{"legal", 0.7, "cached"}, kNow - *c.cached_hours_ago * kHour});
        // The fake's request log grows over the cases, so a new request shows as a change in its
        // size.
        auto before = w.fake.requests(FakeAiService::kClassify).size();
        auto result = ai::classify_opened_document(w.client, cache, hash, pages, clock);
        ASSERT_TRUE(result);
        bool asked = w.fake.requests(FakeAiService::kClassify).size() > before;
        EXPECT_EQ(asked, c.asks_service) << hash;
        EXPECT_EQ(result->type, c.asks_service ? "research" : "legal") << hash;
        if (c.asks_service) {
            // A fresh answer is stored under the clock's time; in the 25-hour case it replaces the
            // stale entry.
            EXPECT_EQ(cache.get(hash)->cached_at, kNow);
        }
    }
    // The first request comes from the 25-hour case, since the 23-hour one sent nothing. The first
    // three pages are joined by blank lines.
    auto sent = w.fake.requests(FakeAiService::kClassify).at(0).json_body();
    EXPECT_EQ(sent, (json{{"sampleText", "Abstract. We study\n\nMethods\n\nResults"}}));
}

TEST(DocumentClassification, SampleIsCutTo5000CharactersAndFailuresYieldNothing) {
    std::string long_page;
    for (int i = 0; i < 3000; ++i) long_page += "é";  // two bytes each
    auto sample = ai::classification_sample({long_page, long_page, long_page});
    // size() counts bytes. The cut leaves 3000 letters of page one, the blank line and 1998
    // letters of page two: 6000 + 2 + 3996 = 9998. A cut by bytes would give 5000.
    EXPECT_EQ(sample.size(), 5000u * 2 - 2 /* the blank line is two one-byte characters */);

    AiWiring w;
    ai::MemoryClassificationCache cache;
    w.fake.script(FakeAiService::kClassify, FakeReply::json({{"ok", false}, {"code", "UPSTREAM_ERROR"}}));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(ai::classify_opened_document(w.client, cache, "h", {"text"}));
    auto log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Document classification failed: AI service is temporarily unavailable."), std::string::npos) << log;
    // A failure leaves no entry behind, so the next opening of the document can ask again.
    EXPECT_FALSE(cache.get("h"));
}
