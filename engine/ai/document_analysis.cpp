#include "ai/document_analysis.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "pdf/page_graphics.h"
#include "pdf/pdf_page.h"
#include "pdf/text_runs.h"
#include "core/utf8.h"

namespace kelvra::ai {

using nlohmann::json;

void to_json(json& j, const DocumentAnalysis& a) {
    j = json{{"totalPages", a.total_pages},
             {"averageTextLength", a.average_text_length},
             {"visualPages", a.visual_pages},
             {"textPages", a.text_pages},
             {"hybridPages", a.hybrid_pages},
             {"recommendedDefaultMode", a.recommended_default_mode}};
}

int PdfPages::page_count() { return lease_->page_count(); }

PageContent PdfPages::page(int page_number) {
    pdf::PdfPage page(*lease_, page_number - 1);
    PageContent content;
    // Characters as the view counts them (UTF-16 code units), not the bytes of the UTF-8 text.
    std::size_t length = 0;
    bool first = true;
    for (const auto& run : pdf::text_runs(page)) {
        length += core::utf16_length(run.str) + (first ? 0 : 1);
        first = false;
    }
    content.text_length = static_cast<int>(length);
    content.image_count = pdf::image_operation_count(page);
    return content;
}

std::vector<int> sample_pages(int n, int sample_size) {
    std::vector<int> pages;
    if (n <= 0) return pages;
    if (n <= sample_size) {
        for (int p = 1; p <= n; ++p) pages.push_back(p);
        return pages;
    }
    pages = {1, n};
    int step = (n - 2) / 3;
    for (int k = 1; k <= 3; ++k) {
        int p = 1 + step * k;
        if (p < n && std::find(pages.begin(), pages.end(), p) == pages.end()) pages.push_back(p);
    }
    return pages;
}

PageProfile profile_page(int page_number, const PageContent& c) {
    PageProfile p;
    p.page_number = page_number;
    p.text_length = c.text_length;
    p.image_count = c.image_count;
    p.has_images = c.image_count > 0;
    if (c.text_length < 100 && p.has_images) {
        p.visual_density = "high", p.recommended_mode = "vision";
    } else if (c.text_length < 500 && c.image_count > 2) {
        p.visual_density = "medium", p.recommended_mode = "hybrid";
    } else if (c.image_count > 5) {
        p.visual_density = "high", p.recommended_mode = "vision";
    } else {
        p.visual_density = "low", p.recommended_mode = "text";
    }
    return p;
}

DocumentAnalysis analyze_document(DocumentPages& document, int sample_size) {
    DocumentAnalysis a;
    a.total_pages = document.page_count();
    long long total_text = 0;
    for (int page : sample_pages(a.total_pages, sample_size)) {
        auto profile = profile_page(page, document.page(page));
        total_text += profile.text_length;
        if (profile.recommended_mode == "vision")
            a.visual_pages.push_back(page);
        else if (profile.recommended_mode == "hybrid")
            a.hybrid_pages.push_back(page);
        else
            a.text_pages.push_back(page);
        a.sampled.push_back(std::move(profile));
    }
    auto sampled = a.sampled.size();
    if (sampled == 0) return a;
    a.average_text_length = static_cast<double>(total_text) / static_cast<double>(sampled);
    // Shares compared in whole numbers, so exactly 60 % or 40 % is never "more than".
    if (a.visual_pages.size() * 10 > sampled * 6)
        a.recommended_default_mode = "vision";
    else if (a.hybrid_pages.size() * 10 > sampled * 4)
        a.recommended_default_mode = "hybrid";
    return a;
}

}  // namespace kelvra::ai
