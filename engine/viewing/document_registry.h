#pragma once
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <string>

#include "core/blobs.h"

namespace kelvra::pdf {
class DocumentPool;
}

namespace kelvra::viewing {

struct OpenDocument {
    std::string id;
    std::string name;
    std::shared_ptr<pdf::DocumentPool> pool;
};

// Documents the view has open, by opaque id (never by identity alone: two files can share one).
class DocumentRegistry {
public:
    // Opens the bytes (throws UserError for an unreadable PDF) and returns the new id.
    std::string open(core::Bytes bytes, std::string name);
    std::shared_ptr<OpenDocument> get(const std::string& id) const;  // throws UserError if unknown
    void close(const std::string& id);
    // Closes every document (the data wipe). Holders of a document keep theirs until they let go.
    void close_all();
    // {docId, name, size, pageCount, pages: [{width, height, rotation}]}
    nlohmann::json describe(const std::string& id) const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::shared_ptr<OpenDocument>> docs_;
};

}  // namespace kelvra::viewing
