#pragma once
#include <cstdint>
#include <map>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "ai/model_registry.h"

namespace kelvra::ai {

class AiClient;

// `DocumentClassification`: what the service says the document is.
struct DocumentClassification {
    std::string type;  // "research", "legal", "technical", "comic", "textbook", "mixed", …
    double confidence = 0;
    std::string reasoning;
};

void to_json(nlohmann::json& j, const DocumentClassification& c);

struct CachedClassification {
    DocumentClassification classification;
    std::int64_t cached_at = 0;  // ms since the epoch
};

// Where classifications are kept beside the document's cached text, by fileHash. The text
// cache implements it; MemoryClassificationCache keeps them for the life of the process.
class ClassificationCache {
public:
    virtual ~ClassificationCache() = default;
    virtual std::optional<CachedClassification> get(const std::string& file_hash) = 0;
    virtual void put(const std::string& file_hash, const CachedClassification& entry) = 0;
};

class MemoryClassificationCache final : public ClassificationCache {
public:
    std::optional<CachedClassification> get(const std::string& file_hash) override;
    void put(const std::string& file_hash, const CachedClassification& entry) override;

private:
    std::mutex mutex_;
    std::map<std::string, CachedClassification> entries_;
};

inline constexpr std::int64_t kClassificationLifetimeMs = 24LL * 60 * 60 * 1000;

// The sample sent for classification: the first three pages joined with a blank line, cut to
// 5,000 characters.
std::string classification_sample(const std::vector<std::string>& page_texts);

// `classifyOpenedDocument`: a cached classification younger than 24 hours, else the service's
// answer (stored with the time). A failure is logged and yields nothing.
std::optional<DocumentClassification> classify_opened_document(AiClient& client, ClassificationCache& cache,
                                                                const std::string& file_hash,
                                                                const std::vector<std::string>& page_texts,
                                                                const WallClock& clock = system_now_ms);

// Only a cached classification at most 24 hours old (for text that came from the text cache).
std::optional<DocumentClassification> cached_classification(ClassificationCache& cache, const std::string& file_hash,
                                                            const WallClock& clock = system_now_ms);

}  // namespace kelvra::ai
