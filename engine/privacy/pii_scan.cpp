/*
 * Sends page text to the detector and ties the values it names back to places on the pages.
 * scan_for_pii runs the whole path: buildScanChunks cuts the text, detect_pii sends it in one
 * request or several and returns one result, and locateEntities searches the pages for each
 * entity. Custom values skip the detector but go through the same locateEntities, so they yield
 * matches of the same form. Progress messages are optional throughout.
 */
#include "privacy/pii_scan.h"

#include <algorithm>
#include <future>
#include <map>
#include <nlohmann/json.hpp>

#include "ai/ai_client.h"
#include "core/user_error.h"
#include "core/utf8.h"
#include "text/unicode.h"

namespace kelvra::privacy {

using nlohmann::json;

namespace {

int risk_rank(const std::string& level) {
    static const std::vector<std::string> kLevels{"none", "low", "medium", "high"};
    auto it = std::find(kLevels.begin(), kLevels.end(), level);
    // An unknown level ranks below "none", so it cannot replace a known level when answers are
    // merged.
    return it == kLevels.end() ? -1 : static_cast<int>(it - kLevels.begin());
}

bool is_blank(const std::u32string& text) {
    // True for empty text as well, so pages without any characters are left out of the chunks.
    return std::all_of(text.begin(), text.end(), [](char32_t c) { return text::is_white_space(c); });
}

std::string lower_utf8(const std::string& s) { return text::to_lower(s); }

}  // namespace

std::vector<ai::ContextChunk> buildScanChunks(const std::vector<PositionedPageText>& pages) {
    std::vector<const PositionedPageText*> kept;
    for (const auto& p : pages)
        if (!is_blank(p.fullText)) kept.push_back(&p);
    std::vector<ai::ContextChunk> chunks;
    if (kept.empty()) return chunks;
    // Rounding up keeps the number of chunks within kMaxScanChunks. With 45 pages kept, (45 + 19)
    // / 20 is 3 pages per chunk and gives 15 chunks; with 21 it is 2, giving 11, the last holding
    // one page.
    const std::size_t per_chunk = kept.size() <= kMaxScanChunks ? 1 : (kept.size() + kMaxScanChunks - 1) / kMaxScanChunks;
    for (std::size_t i = 0; i < kept.size(); i += per_chunk) {
        ai::ContextChunk chunk;
        // Blank pages are already gone, so the number comes from the page itself and not from its
        // index in `kept`.
        chunk.page = kept[i]->pageNumber;
        for (std::size_t k = i; k < std::min(kept.size(), i + per_chunk); ++k) {
            if (k > i) chunk.text += "\n\n";
            chunk.text += core::encode_utf8(kept[k]->fullText);
        }
        chunks.push_back(std::move(chunk));
    }
    return chunks;
}

bool sent_in_batches(const std::vector<ai::ContextChunk>& chunks) {
    std::size_t total = 0;
    // Counts code points rather than bytes, so accented text is not charged double. The blank
    // lines between joined pages count too, and exactly 4000 characters still go out as one
    // request.
    for (const auto& c : chunks) total += core::code_point_count(c.text);
    return total > kSingleRequestChars;
}

std::vector<std::vector<ai::ContextChunk>> scan_batches(const std::vector<ai::ContextChunk>& chunks) {
    if (!sent_in_batches(chunks)) return {chunks};
    std::vector<std::vector<ai::ContextChunk>> batches;
    // Seven chunks become batches of 3, 3 and 1; the std::min stops the last batch at the end of
    // the list.
    for (std::size_t i = 0; i < chunks.size(); i += kChunksPerBatch)
        batches.emplace_back(chunks.begin() + static_cast<std::ptrdiff_t>(i),
                             chunks.begin() + static_cast<std::ptrdiff_t>(std::min(chunks.size(), i + kChunksPerBatch)));
    return batches;
}

std::string batch_progress(std::size_t chunks, std::size_t batches) {
    return "Scanning " + std::to_string(chunks) + " pages in parallel (" + std::to_string(batches) +
           (batches == 1 ? " batch)..." : " batches)...");
}

PiiScanResult scan_result_from_json(const json& data) {
    // Fields that are absent or of the wrong type keep the defaults of the struct, such as page 1
    // and confidence 0. Only a missing or non-string value drops an entity, as there would be
    // nothing to search for.
    PiiScanResult r;
    if (!data.is_object()) return r;
    if (auto it = data.find("hasPii"); it != data.end() && it->is_boolean()) r.hasPii = it->get<bool>();
    if (auto it = data.find("riskLevel"); it != data.end() && it->is_string()) r.riskLevel = it->get<std::string>();
    auto list = data.find("entities");
    if (list == data.end() || !list->is_array()) return r;
    for (const json& e : *list) {
        if (!e.is_object()) continue;
        auto value = e.find("value");
        if (value == e.end() || !value->is_string()) continue;
        PiiEntity entity;
        entity.value = value->get<std::string>();
        if (auto t = e.find("type"); t != e.end() && t->is_string()) entity.type = t->get<std::string>();
        if (auto p = e.find("redactedValue"); p != e.end() && p->is_string()) entity.redactedValue = p->get<std::string>();
        if (auto p = e.find("page"); p != e.end() && p->is_number_integer()) entity.page = p->get<int>();
        if (auto c = e.find("confidence"); c != e.end() && c->is_number()) entity.confidence = c->get<double>();
        r.entities.push_back(std::move(entity));
    }
    return r;
}

PiiScanResult mergeScanResults(const std::vector<PiiScanResult>& answers) {
    PiiScanResult merged;
    std::map<std::string, std::size_t> by_key;  // value + "__" + page → index in merged.entities
    for (const PiiScanResult& answer : answers) {
        if (risk_rank(answer.riskLevel) > risk_rank(merged.riskLevel)) merged.riskLevel = answer.riskLevel;
        for (const PiiEntity& e : answer.entities) {
            // The page number holds no underscore, so the last "__" marks where the value ends and
            // two different pairs cannot share a key.
            const std::string key = e.value + "__" + std::to_string(e.page);
            // emplace leaves an existing entry alone and returns it, so `it` gives the index of
            // the entity already merged. A better one overwrites it in place and keeps its
            // position: 0.9 replaces 0.7, while a second 0.9 changes nothing.
            auto [it, fresh] = by_key.emplace(key, merged.entities.size());
            if (fresh)
                merged.entities.push_back(e);
            else if (e.confidence > merged.entities[it->second].confidence)
                merged.entities[it->second] = e;
        }
    }
    // Derived from the merged list; the hasPii flags of the single answers are not consulted.
    merged.hasPii = !merged.entities.empty();
    return merged;
}

std::vector<PiiMatch> locateEntities(const std::vector<PiiEntity>& entities, const std::vector<PositionedPageText>& pages) {
    std::vector<PiiMatch> matches;
    for (const PiiEntity& entity : entities) {
        bool found = false;
        auto place = [&](auto&& search) {
            for (const PositionedPageText& page : pages)
                for (const auto& [begin, end] : search(page, entity.value)) {
                    std::vector<PdfRect> rects = range_rects(page, begin, end);
                    // A hit without a visible box does not count as found, so the looser search
                    // still gets its turn.
                    if (rects.empty()) continue;
                    matches.push_back({entity, page.pageNumber, std::move(rects), true});
                    found = true;
                }
        };
        place(find_value);
        // The looser search runs only when the first placed nothing on any page, so its hits are
        // not added to exact ones.
        if (!found) place(find_value_stripped);
        if (!found) matches.push_back({entity, entity.page, {}, false});
    }
    return matches;
}

PiiScanResult detect_pii(ai::AiClient& client, const std::string& fileHash, const std::vector<ai::ContextChunk>& chunks,
                         const ScanProgress& progress) {
    if (!sent_in_batches(chunks)) return scan_result_from_json(client.detect_pii({fileHash, chunks}).get());
    const auto batches = scan_batches(chunks);
    if (progress) progress(batch_progress(chunks.size(), batches.size()));
    std::vector<ai::RequestQueue::Result> pending;
    // All requests are issued before the first get(), which is what lets them run side by side.
    // Reading them in the same order keeps entities in batch order for the merge.
    for (const auto& batch : batches) pending.push_back(client.detect_pii({fileHash, batch}));
    std::vector<PiiScanResult> answers;
    for (auto& p : pending) answers.push_back(scan_result_from_json(p.get()));
    return mergeScanResults(answers);
}

PiiScan scan_for_pii(ai::AiClient& client, const std::string& fileHash, const std::vector<PositionedPageText>& pages,
                     const ScanProgress& progress) {
    auto say = [&](const std::string& m) {
        if (progress) progress(m);
    };
    say("Scanning for personal information...");
    PiiScan scan;
    scan.result = detect_pii(client, fileHash, buildScanChunks(pages), say);
    // Returning here leaves matches, selected and expanded empty, though the detector's result is
    // still handed back.
    if (!scan.result.hasPii || scan.result.entities.empty()) return scan;
    say("Mapping PII locations in PDF...");
    scan.matches = locateEntities(scan.result.entities, pages);
    for (const PiiMatch& m : scan.matches)
        if (m.located && std::find(scan.selected.begin(), scan.selected.end(), m.entity.value) == scan.selected.end())
            scan.selected.push_back(m.entity.value);
    // Goes over the entities and not the matches, so a category is expanded even when none of its
    // values could be located.
    for (const PiiEntity& e : scan.result.entities)
        if (std::find(scan.expanded.begin(), scan.expanded.end(), e.type) == scan.expanded.end()) scan.expanded.push_back(e.type);
    return scan;
}

std::vector<PiiMatch> locate_custom_value(const std::string& value, const std::vector<PiiMatch>& listed,
                                          const std::vector<PositionedPageText>& pages) {
    std::string trimmed = value;
    const auto not_space = [](unsigned char c) { return !std::isspace(c); };
    trimmed.erase(trimmed.begin(), std::find_if(trimmed.begin(), trimmed.end(), not_space));
    // base() of the reverse iterator points just past the last character that is not a space, so
    // the erase removes only the trailing ones.
    trimmed.erase(std::find_if(trimmed.rbegin(), trimmed.rend(), not_space).base(), trimmed.end());
    if (trimmed.empty()) return {};
    const std::string lower = lower_utf8(trimmed);
    // Compared without regard to case and against unlocated matches too, so a value already listed
    // but not placed is also refused.
    for (const PiiMatch& m : listed)
        if (lower_utf8(m.entity.value) == lower) throw UserError("This value is already in the list");
    std::vector<PiiMatch> found = locateEntities({{"OTHER", trimmed, "[REDACTED]", 1, 1.0}}, pages);
    // For its single entity locateEntities returns either located matches or one unlocated
    // placeholder; the placeholder becomes the error, and callers receive located matches only.
    if (std::none_of(found.begin(), found.end(), [](const PiiMatch& m) { return m.located; }))
        throw UserError("Value not found in the PDF text");
    return found;
}

}  // namespace kelvra::privacy
