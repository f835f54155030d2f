/*
 * Stores byte buffers under random ids and evicts by insertion number once their sizes exceed the
 * budget. Readers get a copy of the entry that shares the bytes, so a blob they hold survives its
 * eviction or removal.
 */
#include "core/blobs.h"

#include "core/random.h"

namespace kelvra::core {

std::string BlobStore::put(Bytes bytes, std::string name, std::string mime) {
    auto id = random_hex(16);
    // Read before the vector is moved from.
    auto size = bytes.size();
    std::lock_guard lock(mutex_);
    blobs_[id] = Entry{Blob{std::make_shared<const Bytes>(std::move(bytes)), std::move(name),
                            std::move(mime)},
                       seq_++};
    total_ += size;
    // The newest blob stays even when it alone exceeds the budget. With a budget of 100, adding 60
    // to a stored 70 makes 130, so the 70 goes and 60 remains.
    while (total_ > budget_ && blobs_.size() > 1) {
        auto oldest = blobs_.begin();
        for (auto it = blobs_.begin(); it != blobs_.end(); ++it)
            if (it->second.seq < oldest->second.seq) oldest = it;
        total_ -= oldest->second.blob.bytes->size();
        blobs_.erase(oldest);
    }
    return id;
}

std::optional<Blob> BlobStore::get(const std::string& id) const {
    std::lock_guard lock(mutex_);
    auto it = blobs_.find(id);
    if (it == blobs_.end()) return std::nullopt;
    return it->second.blob;
}

void BlobStore::clear() {
    std::lock_guard lock(mutex_);
    blobs_.clear();
    total_ = 0;
}

void BlobStore::remove(const std::string& id) {
    std::lock_guard lock(mutex_);
    auto it = blobs_.find(id);
    if (it == blobs_.end()) return;
    total_ -= it->second.blob.bytes->size();
    blobs_.erase(it);
}

}  // namespace kelvra::core
