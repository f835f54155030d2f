/*
 * Holds an exclusive advisory lock through an open descriptor; the constructor blocks until the
 * lock is granted.
 */
#include "storage/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace kelvra::storage {

FileLock::FileLock(const std::filesystem::path& file) {
    fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) throw std::runtime_error("cannot open the lock " + file.string());
    while (::flock(fd_, LOCK_EX) != 0) {
        // A signal only restarts the wait. Other errors close the descriptor here, since a
        // throwing constructor gets no destructor call.
        if (errno != EINTR) {
            ::close(fd_);
            throw std::runtime_error("cannot take the lock " + file.string());
        }
    }
}

FileLock::~FileLock() { ::close(fd_); }

}  // namespace kelvra::storage
