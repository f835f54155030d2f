/*
 * Keeps extraction records as JSON objects in the "extractions" store, opening a connection for
 * each call. Changes to an existing record go through modify, which reads, edits and writes it
 * inside one transaction. The table and batch setters are updateExtraction with a single key,
 * while setFigureExplanation calls modify itself because it has to look at the stored record
 * before changing it.
 */
#include "storage/extraction_store.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "core/user_error.h"
#include "storage/databases.h"
#include "storage/schemas.h"
#include "storage/uuid.h"

namespace kelvra::storage {

using nlohmann::json;

json ExtractionStore::createExtraction(const std::string& fileHash, const std::string& type, const json& bounds,
                                       const std::string& name) {
    // One clock reading serves both dates, so a record never updated has `updatedAt` equal to
    // `createdAt`.
    auto now = iso_time(clock_());
    json record = {{"id", random_uuid_v4()}, {"fileHash", fileHash}, {"type", type},     {"bounds", bounds},
                   {"name", name},         {"createdAt", now},     {"updatedAt", now}};
    dbs_.open_fresh(schemas::extractions())->store("extractions").add(record);
    return record;
}

std::vector<json> ExtractionStore::listExtractions(const std::string& fileHash) {
    auto all = dbs_.open_fresh(schemas::extractions())->store("extractions").getAllByIndex("fileHash", fileHash);
    // The dates are compared as text. A record without `createdAt` reads as "" and sorts last;
    // equal dates keep the order the index returned.
    std::stable_sort(all.begin(), all.end(), [](const json& a, const json& b) {
        return a.value("createdAt", "") > b.value("createdAt", "");
    });
    return all;
}

std::optional<json> ExtractionStore::getExtraction(const std::string& id) {
    return dbs_.open_fresh(schemas::extractions())->store("extractions").get(id);
}

namespace {
// Read, change and write one record in one transaction on one connection.
template <typename F>
json modify(Databases& dbs, const Clock& clock, const std::string& id, F&& change) {
    auto db = dbs.open_fresh(schemas::extractions());
    auto store = db->store("extractions");
    return db->transaction([&] {
        auto record = store.get(id);
        // Throwing here leaves before put, so an update never creates a missing record.
        if (!record) throw UserError("Extraction " + id + " not found");
        // The caller's change runs before `id` and `updatedAt` are set, so values it supplies for
        // those two keys are overwritten.
        change(*record);
        (*record)["id"] = id;  // the key stays the key
        (*record)["updatedAt"] = iso_time(clock());
        store.put(*record);
        return *record;
    });
}
}  // namespace

json ExtractionStore::updateExtraction(const std::string& id, const json& changes) {
    return modify(dbs_, clock_, id, [&](json& record) {
        // The merge is shallow: a nested object in `changes` replaces the stored one whole, and a
        // null is stored as null rather than removing the key.
        for (auto it = changes.begin(); it != changes.end(); ++it) record[it.key()] = it.value();
    });
}

json ExtractionStore::setExtractionTable(const std::string& id, const json& table) {
    return updateExtraction(id, {{"table", table}});
}

json ExtractionStore::setFigureExplanation(const std::string& id, const std::string& explanation,
                                           const std::string& venicePrompt) {
    return modify(dbs_, clock_, id, [&](json& record) {
        if (record.value("type", "") != "figure") throw UserError("Not a figure extraction");
        json figure = record.value("figure", json::object());
        // A stored `figure` of another kind, such as null or text, is replaced by an empty object
        // so the two fields can be set by key.
        if (!figure.is_object()) figure = json::object();
        figure["explanation"] = explanation;
        figure["venicePrompt"] = venicePrompt;
        record["figure"] = std::move(figure);
    });
}

json ExtractionStore::setExtractionBatch(const std::string& id, const json& batch) {
    return updateExtraction(id, {{"batch", batch}});
}

void ExtractionStore::deleteExtraction(const std::string& id) {
    dbs_.open_fresh(schemas::extractions())->store("extractions").remove(id);
}

}  // namespace kelvra::storage
