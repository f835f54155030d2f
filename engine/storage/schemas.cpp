/*
 * Describes the local databases: their names, versions, stores, keys and indexes. Each schema is a
 * static built on the first call and returned by reference, so its address stays good while the
 * program runs, which all() relies on. Only pdfAi() has an upgrade function; the others are at
 * version 1 and have none. Storage classes pass these descriptions to Databases to get a
 * connection.
 */
#include "storage/schemas.h"

namespace kelvra::storage {

namespace {
// Used by both the upgrade and pdfAi(), so the two cannot drift apart. The upgrade takes
// indexes[0] from here, so `fileHash` has to stay first.
StoreSchema annotations_store() {
    return {std::string(ANNOTATIONS_STORE), {"id"}, true, {{"fileHash", {"fileHash"}, false}}};
}
StoreSchema figures_store() {
    return {std::string(FIGURES_STORE),
            {"id"},
            true,
            {{"byFileHash", {"fileHash"}, false}, {"byPage", {"fileHash", "pageNumber"}, false}}};
}
// saveOcrEntry supplies the id itself, hence false after the key where the two stores above have
// true.
StoreSchema ocr_cache_store() { return {std::string(OCR_CACHE_STORE), {"id"}, false, {{"byFileHash", {"fileHash"}, false}}}; }
}  // namespace

// Brings an existing database to the current layout. From version 3 the annotations are dropped
// and recreated empty; from version 4 they stay and gain the `fileHash` index if it is missing;
// from later versions they are left alone.
void applyPdfAiSchema(SchemaEditor& db, int oldVersion, int) {
    if (oldVersion < 4) {
        // Annotations of databases older than version 4 are discarded here.
        if (db.hasStore(ANNOTATIONS_STORE)) db.deleteStore(ANNOTATIONS_STORE);
        db.createStore(annotations_store());
    } else if (oldVersion == 4) {
        if (db.hasStore(ANNOTATIONS_STORE) && !db.hasIndex(ANNOTATIONS_STORE, "fileHash"))
            db.createIndex(ANNOTATIONS_STORE, annotations_store().indexes[0]);
    }
    // Checked by presence and not by version, so an existing store keeps its records and a missing
    // one is added on any upgrade.
    if (!db.hasStore(FIGURES_STORE)) db.createStore(figures_store());
    if (!db.hasStore(OCR_CACHE_STORE)) db.createStore(ocr_cache_store());
}

namespace schemas {

const DatabaseSchema& pdfAi() {
    static const DatabaseSchema s{std::string(DB_NAME), DB_VERSION,
                                  {annotations_store(), figures_store(), ocr_cache_store()}, applyPdfAiSchema};
    return s;
}

// A document hash has at most one row in `documents` but may have many in `embeddings`.
const DatabaseSchema& textCache() {
    static const DatabaseSchema s{"pdf-text-cache",
                                  1,
                                  {{"documents", {"id"}, true, {{"fileHash", {"fileHash"}, true}}},
                                   {"embeddings",
                                    {"id"},
                                    true,
                                    {{"fileHash", {"fileHash"}, false}, {"chunkIndex", {"chunkIndex"}, false}}}},
                                  {}};
    return s;
}

// The unique `fileHash` allows one record per document, which is why storePDF looks up the earlier
// id. `lastOpened` serves getLastPDF and hasRecentPDF.
const DatabaseSchema& pdfStorage() {
    static const DatabaseSchema s{
        "pdf-storage",
        1,
        {{"pdfs", {"id"}, true, {{"fileHash", {"fileHash"}, true}, {"lastOpened", {"lastOpened"}, false}}}},
        {}};
    return s;
}

// The unique pair allows one thumbnail per page: pages 1 and 2 of a document coexist, but a second
// row for page 1 does not.
const DatabaseSchema& thumbnails() {
    static const DatabaseSchema s{"pdf-thumbnails",
                                  1,
                                  {{"thumbnails",
                                    {"id"},
                                    true,
                                    {{"fileHash_pageNumber", {"fileHash", "pageNumber"}, true},
                                     {"fileHash", {"fileHash"}, false}}}},
                                  {}};
    return s;
}

// Here the pair itself is the key, so rows carry no separate id; the `fileHash` index reaches all
// rows of one document.
const DatabaseSchema& searchIndex() {
    static const DatabaseSchema s{"pdf-search-index",
                                  1,
                                  {{"pageIndexes", {"fileHash", "pageNumber"}, false, {{"fileHash", {"fileHash"}, false}}},
                                   {"tokenIndex", {"fileHash", "token"}, false, {{"fileHash", {"fileHash"}, false}}}},
                                  {}};
    return s;
}

const DatabaseSchema& extractions() {
    static const DatabaseSchema s{"pdf-extractions",
                                  1,
                                  {{"extractions",
                                    {"id"},
                                    false,
                                    {{"fileHash", {"fileHash"}, false},
                                     {"type", {"type"}, false},
                                     {"createdAt", {"createdAt"}, false}}}},
                                  {}};
    return s;
}

const DatabaseSchema& conversations() {
    static const DatabaseSchema s{
        "pdf-conversations", 1, {{"conversations", {"id"}, true, {{"docHash", {"docHash"}, true}}}}, {}};
    return s;
}

const DatabaseSchema& chat() {
    static const DatabaseSchema s{
        "kelvra-chat", 1, {{"conversations", {"id"}, false, {{"updatedAt", {"updatedAt"}, false}}}}, {}};
    return s;
}

const DatabaseSchema& sanitizedCache() {
    static const DatabaseSchema s{
        "pdf-sanitized-cache", 1, {{"sanitized-documents", {"id"}, true, {{"fileHash", {"fileHash"}, true}}}}, {}};
    return s;
}

// The unique pair keeps a document from being in one collection twice, while it may still belong
// to several collections.
const DatabaseSchema& collections() {
    static const DatabaseSchema s{"kelvra-collections",
                                  1,
                                  {{"collections",
                                    {"id"},
                                    true,
                                    {{"by_created", {"created_at"}, false}, {"by_updated", {"updated_at"}, false}}},
                                   {"collection_documents",
                                    {"id"},
                                    true,
                                    {{"by_collection", {"collection_id"}, false},
                                     {"by_file_hash", {"file_hash"}, false},
                                     {"by_collection_and_hash", {"collection_id", "file_hash"}, true}}}},
                                  {}};
    return s;
}

// The list is kept by hand: a new schema must be added here too, or code that walks the list will
// miss it.
const std::vector<const DatabaseSchema*>& all() {
    static const std::vector<const DatabaseSchema*> list = {&pdfAi(),       &textCache(),     &pdfStorage(),
                                                            &thumbnails(),  &searchIndex(),   &extractions(),
                                                            &conversations(), &chat(),        &sanitizedCache(),
                                                            &collections()};
    return list;
}

}  // namespace schemas

}  // namespace kelvra::storage
