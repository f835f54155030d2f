#pragma once
#include <filesystem>

namespace kelvra::storage {

// An exclusive flock on `file` (created 0600), held for the object's life. It is taken on an open
// file description of its own, so it excludes other threads of this process as well as other
// processes.
class FileLock {
public:
    explicit FileLock(const std::filesystem::path& file);
    ~FileLock();  // closing the descriptor releases the lock
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int fd_ = -1;
};

}  // namespace kelvra::storage
