/*
 * Classifies an opened document from its first pages and remembers the answer under the file's
 * hash. classify_opened_document asks cached_classification first; on a miss it sends the text
 * from classification_sample to the client, waits for the JSON, checks it and stores it with the
 * clock's time. Standard exceptions from the cache or the client are logged and turned into
 * nullopt, so a caller sees a failure as "no classification".
 */
#include "ai/document_classification.h"

#include <nlohmann/json.hpp>

#include "ai/ai_client.h"
#include "core/log.h"
#include "core/utf8.h"

namespace kelvra::ai {

using nlohmann::json;

void to_json(json& j, const DocumentClassification& c) {
    j = json{{"type", c.type}, {"confidence", c.confidence}, {"reasoning", c.reasoning}};
}

std::optional<CachedClassification> MemoryClassificationCache::get(const std::string& file_hash) {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(file_hash);
    if (it == entries_.end()) return std::nullopt;
    return it->second;
}

void MemoryClassificationCache::put(const std::string& file_hash, const CachedClassification& entry) {
    std::lock_guard lock(mutex_);
    entries_[file_hash] = entry;
}

std::string classification_sample(const std::vector<std::string>& page_texts) {
    std::string sample;
    for (std::size_t i = 0; i < page_texts.size() && i < 3; ++i) {
        // The separator goes before each page but the first, so a single page gets no trailing
        // blank line.
        if (i) sample += "\n\n";
        sample += page_texts[i];
    }
    return std::string(core::truncate_utf8(sample, 5000));
}

std::optional<DocumentClassification> cached_classification(ClassificationCache& cache, const std::string& file_hash,
                                                            const WallClock& clock) {
    try {
        // The age must be strictly below the lifetime: an entry stored at 0 still counts at
        // 86,399,999 ms and is stale at 86,400,000.
        if (auto hit = cache.get(file_hash); hit && clock() - hit->cached_at < kClassificationLifetimeMs)
            return hit->classification;
    } catch (const std::exception& e) {
        core::log_line(std::string("Document classification failed: ") + e.what());
    }
    return std::nullopt;
}

std::optional<DocumentClassification> classify_opened_document(AiClient& client, ClassificationCache& cache,
                                                                const std::string& file_hash,
                                                                const std::vector<std::string>& page_texts,
                                                                const WallClock& clock) {
    if (auto hit = cached_classification(cache, file_hash, clock)) return hit;
    try {
        json data = client.classify_document(classification_sample(page_texts)).get();
        if (!data.is_object()) throw std::runtime_error("unexpected classification result");
        DocumentClassification c;
        // value() falls back only when the key is missing; a "type" that is not a string throws
        // and ends in the catch below. A "confidence" of the wrong type is milder and leaves 0.
        c.type = data.value("type", std::string());
        if (auto it = data.find("confidence"); it != data.end() && it->is_number()) c.confidence = it->get<double>();
        c.reasoning = data.value("reasoning", std::string());
        // Reached only with a usable answer, so a failed attempt is not cached and the next
        // opening asks again.
        cache.put(file_hash, CachedClassification{c, clock()});
        return c;
    } catch (const std::exception& e) {
        core::log_line(std::string("Document classification failed: ") + e.what());
        return std::nullopt;
    }
}

}  // namespace kelvra::ai
