#pragma once
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "pdf/pdf_document.h"

namespace kelvra::ai {

// What the analysis needs to know about one page, from the PDF layer.
struct PageContent {
    int text_length = 0;  // characters (UTF-16 units) of the page's text runs joined with single spaces
    int image_count = 0;  // image-painting operations in the page's drawing, inline images included
};

// A document as the analysis sees it; the analysis asks only for the pages it samples.
class DocumentPages {
public:
    virtual ~DocumentPages() = default;
    virtual int page_count() = 0;
    virtual PageContent page(int page_number) = 0;  // 1-based
};

// The pages of an open PDF, read through one handle leased from its pool for the analysis.
class PdfPages final : public DocumentPages {
public:
    explicit PdfPages(pdf::DocumentPool& pool) : lease_(pool.acquire()) {}
    int page_count() override;
    PageContent page(int page_number) override;

private:
    pdf::DocumentPool::Lease lease_;
};

struct PageProfile {
    int page_number = 0;
    int text_length = 0;
    bool has_images = false;
    int image_count = 0;
    std::string visual_density;    // "high", "medium" or "low"
    std::string recommended_mode;  // "vision", "hybrid" or "text"
};

struct DocumentAnalysis {
    int total_pages = 0;
    double average_text_length = 0;  // over the sampled pages
    std::vector<int> visual_pages, text_pages, hybrid_pages;
    std::string recommended_default_mode = "text";
    std::vector<PageProfile> sampled;  // in sampling order
};

void to_json(nlohmann::json& j, const DocumentAnalysis& a);

// The pages to profile: all when there are at most `sample_size`; else 1, n, then 1 + step × k
// for k = 1, 2, 3 with step = floor((n − 2) / 3), each only when below n.
std::vector<int> sample_pages(int page_count, int sample_size = 5);

// First matching rule: little text and images → vision; some text and several images → hybrid;
// many images → vision; else text.
PageProfile profile_page(int page_number, const PageContent& content);

// `analyzeDocument`: "vision" when more than 60 % of the sampled pages are vision, else
// "hybrid" when more than 40 % are hybrid, else "text".
DocumentAnalysis analyze_document(DocumentPages& document, int sample_size = 5);

}  // namespace kelvra::ai
