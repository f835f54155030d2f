// Phrase search through the full-text index against re-scanning the page texts, on one indexed
// 500-page document in the database the workspace uses. The re-scan reads the cached page texts
// (decrypting them, as a search without an index must) and looks for the phrase two ways: as
// tokens in sequence, the same matching the index does, and as a plain substring (the cheaper
// fallback the views use when no index can be built). Prints medians and ratios; never fails a
// build. Usage:
//   search_bench [--pages N] [--runs R]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/storage_fixture.h"
#include "text/chunking.h"
#include "text/database_index_store.h"
#include "text/page_search.h"
#include "text/search_index.h"
#include "text/text_cache.h"
#include "text/tokenizer.h"

using Clock = std::chrono::steady_clock;
using namespace kelvra;

namespace {

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// About 2,500 characters of prose a page, from a small vocabulary so words repeat as in real
// text; the phrase sought appears on three pages.
std::vector<text::PageText> pages_of(int count) {
    const char* words[] = {"contract", "party", "shall", "payment", "within", "days", "notice", "the",
                           "agreement", "term", "of", "and", "to", "service", "fee", "period"};
    std::vector<text::PageText> pages;
    unsigned seed = 7;
    for (int p = 1; p <= count; ++p) {
        std::string content;
        while (content.size() < 2500) {
            seed = seed * 1103515245u + 12345u;
            content += words[(seed >> 16) % 16];
            content += (seed >> 8) % 11 == 0 ? ". " : " ";
        }
        if (p == 3 || p == count / 2 || p == count) content += " the late payment surcharge applies.";
        pages.push_back(text::PageText{p, content, text::estimateTokenCount(content), std::nullopt});
    }
    return pages;
}

// The phrase search without an index: every page tokenised, the query's tokens looked for in
// sequence.
std::size_t token_rescan(const std::vector<text::PageText>& pages, const std::string& query) {
    const auto q = text::tokenize(query);
    std::size_t hits = 0;
    for (const auto& page : pages) {
        const auto tokens = text::tokenize(page.content);
        for (std::size_t i = 0; i + q.size() <= tokens.size(); ++i)
            if (std::equal(q.begin(), q.end(), tokens.begin() + static_cast<std::ptrdiff_t>(i))) ++hits;
    }
    return hits;
}

}  // namespace

int main(int argc, char** argv) {
    int page_count = 500, runs = 21;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string flag = argv[i];
        if (flag == "--pages") page_count = std::atoi(argv[i + 1]);
        if (flag == "--runs") runs = std::atoi(argv[i + 1]);
    }
    test::StorageFixture fx;
    text::TextCache cache(fx.storage.databases(), fx.storage.passphrases());
    text::DatabaseIndexStore index(fx.storage.databases());
    const auto pages = pages_of(page_count);
    cache.cacheDocumentText("bench", pages, text::extractTextChunks(pages));

    auto t = Clock::now();
    auto first = text::search_document(index, cache, "bench", "late payment surcharge");
    std::printf("pages %d, first search (builds the index) %.0f ms, %zu hits\n", page_count, ms_since(t),
                first.hits.size());

    // Indexed: the search as the views run it (search.find) on an indexed document.
    std::vector<double> indexed, rescan, tokens;
    std::size_t hits_indexed = 0, hits_rescan = 0, hits_tokens = 0;
    for (int r = 0; r < runs; ++r) {
        t = Clock::now();
        hits_indexed = text::search_document(index, cache, "bench", "late payment surcharge").hits.size();
        indexed.push_back(ms_since(t));
        // Re-scan: read the cached page texts and look through every page.
        t = Clock::now();
        auto doc = cache.getCachedDocument("bench");
        hits_rescan = text::substring_search(*doc->pageTexts, "late payment surcharge").size();
        rescan.push_back(ms_since(t));
        t = Clock::now();
        doc = cache.getCachedDocument("bench");
        hits_tokens = token_rescan(*doc->pageTexts, "late payment surcharge");
        tokens.push_back(ms_since(t));
    }
    const double a = median(indexed), b = median(tokens), c = median(rescan);
    std::printf("indexed phrase search p50 %.2f ms (%zu hits)\n", a, hits_indexed);
    std::printf("re-scan, tokens in sequence p50 %.1f ms (%zu hits): %.0fx (target >= 100x)\n", b, hits_tokens,
                a > 0 ? b / a : 0.0);
    std::printf("re-scan, plain substring p50 %.1f ms (%zu hits): %.0fx\n", c, hits_rescan, a > 0 ? c / a : 0.0);
    return 0;
}
