#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/bytes.h"

namespace kelvra::core {

struct Blob {
    std::shared_ptr<const Bytes> bytes;
    std::string name;  // file name, may be empty
    std::string mime;  // content type
};

// Binary data exchanged with the view (uploaded files, produced documents) by opaque id.
// Bounded: when the total size passes the budget the oldest blobs are dropped.
class BlobStore {
public:
    explicit BlobStore(std::size_t budget_bytes = std::size_t{1} << 30) : budget_(budget_bytes) {}

    std::string put(Bytes bytes, std::string name, std::string mime);
    std::optional<Blob> get(const std::string& id) const;
    void remove(const std::string& id);
    // Drops every blob (the data wipe).
    void clear();

private:
    mutable std::mutex mutex_;
    std::size_t budget_;
    std::size_t total_ = 0;
    std::uint64_t seq_ = 0;
    struct Entry {
        Blob blob;
        std::uint64_t seq;
    };
    std::map<std::string, Entry> blobs_;
};

}  // namespace kelvra::core
