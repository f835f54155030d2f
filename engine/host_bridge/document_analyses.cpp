// Connects the current document's text pipeline to the AI area: the local document profile
// (text length and image operations of sampled pages) and classifications kept in the text cache.
#include "host_bridge/document_analyses.h"

#include <nlohmann/json.hpp>

#include "ai/ai_services.h"
#include "ai/document_analysis.h"
#include "ai/document_classification.h"
#include "host_bridge/engine.h"
#include "storage/storage.h"
#include "text/text_cache.h"
#include "viewing/document_session.h"

namespace kelvra::host_bridge {

namespace {

// Classifications live beside the document's cached text ("pdf-text-cache").
class TextCacheClassifications final : public ai::ClassificationCache {
public:
    explicit TextCacheClassifications(storage::Storage& storage) : storage_(storage) {}
    std::optional<ai::CachedClassification> get(const std::string& file_hash) override {
        text::TextCache cache(storage_.databases(), storage_.passphrases());
        // Any age: the caller applies the lifetime.
        auto c = cache.getCachedClassification(file_hash, std::numeric_limits<std::int64_t>::max() / 2);
        if (!c) return std::nullopt;
        return ai::CachedClassification{{c->type, c->confidence, c->reasoning}, c->cachedAt};
    }
    void put(const std::string& file_hash, const ai::CachedClassification& entry) override {
        text::TextCache cache(storage_.databases(), storage_.passphrases());
        cache.cacheClassification(file_hash, {entry.classification.type, entry.classification.confidence,
                                              entry.classification.reasoning, entry.cached_at});
    }

private:
    storage::Storage& storage_;
};

}  // namespace

std::shared_ptr<ai::ClassificationCache> text_cache_classifications(storage::Storage& storage) {
    return std::make_shared<TextCacheClassifications>(storage);
}

void connect_document_analyses(Engine& e) {
    e.ai().set_classification_cache(text_cache_classifications(e.storage()));
    e.session().set_analyses([&e](const std::string& fileHash, std::shared_ptr<pdf::DocumentPool> pool,
                                 const std::vector<text::PageText>& pages, viewing::DocumentSession::Results results) {
        ai::PdfPages sampled(*pool);
        if (results.stop.stop_requested()) return;
        results.set_analysis(nlohmann::json(ai::analyze_document(sampled, 5)));
        // Document text leaves the machine only when the user asks the AI something, so opening
        // a document uses a classification already kept for it and never asks the service.
        if (!pages.empty())
            if (auto c = ai::cached_classification(e.ai().classification_cache(), fileHash))
                results.set_classification(nlohmann::json(*c));
    });
}

}  // namespace kelvra::host_bridge
