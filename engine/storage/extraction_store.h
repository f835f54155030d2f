#pragma once
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "storage/clock.h"

namespace kelvra::storage {

class Databases;

// User-drawn figure, table and batch extractions ("pdf-extractions"), in clear. Every operation
// opens its own connection. Dates (`createdAt`, `updatedAt`) are ISO 8601 text.
class ExtractionStore {
public:
    explicit ExtractionStore(Databases& dbs, Clock clock = system_now_ms) : dbs_(dbs), clock_(std::move(clock)) {}

    // `type`: "figure", "table" or "batch"; `bounds`: pageNumber, x, y, width, height.
    nlohmann::json createExtraction(const std::string& fileHash, const std::string& type, const nlohmann::json& bounds,
                                    const std::string& name);
    // Newest `createdAt` first.
    std::vector<nlohmann::json> listExtractions(const std::string& fileHash);
    std::optional<nlohmann::json> getExtraction(const std::string& id);
    // Merges `changes` into the record and sets `updatedAt`; UserError "Extraction ${id} not found".
    nlohmann::json updateExtraction(const std::string& id, const nlohmann::json& changes);
    nlohmann::json setExtractionTable(const std::string& id, const nlohmann::json& table);
    // Keeps the other fields of `figure`; UserError "Not a figure extraction" for other types.
    nlohmann::json setFigureExplanation(const std::string& id, const std::string& explanation,
                                        const std::string& venicePrompt);
    nlohmann::json setExtractionBatch(const std::string& id, const nlohmann::json& batch);
    void deleteExtraction(const std::string& id);

private:
    Databases& dbs_;
    Clock clock_;
};

}  // namespace kelvra::storage
