#pragma once
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kelvra::test {

inline std::string octal_mode(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%03o", static_cast<unsigned>(mode & 0777));
    return text;
}

// Opens fresh databases with `open_and_write(file)` on several threads at once (the engine's
// commands, pipelines and AI requests open theirs concurrently) while the umask is 022, which
// would give 0644 files to anyone who lets it. `open_and_write` calls `check` while its files are
// open, so the -wal and -shm companions are seen too; at the end every file is looked at again.
// Returns the files that were not 0600.
inline std::vector<std::string> files_not_private_under_concurrent_opens(
    const std::filesystem::path& dir,
    const std::function<void(const std::filesystem::path& file, const std::function<void()>& check)>& open_and_write,
    int threads = 4, int files_per_thread = 20) {
    std::vector<std::string> wrong;
    std::mutex wrong_mutex;
    auto check_path = [&](const std::filesystem::path& path) {
        struct stat st {};
        if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;  // not there (now)
        if ((st.st_mode & 0777) != 0600) {
            std::lock_guard lock(wrong_mutex);
            wrong.push_back(path.lexically_relative(dir).string() + " is " + octal_mode(st.st_mode));
        }
    };
    // `file`, its companions, and everything under it when it is a folder. Journals come and go
    // while this looks: an entry that vanished is skipped.
    auto check_file = [&](const std::filesystem::path& file) {
        for (const char* suffix : {"", "-wal", "-shm", "-journal"}) check_path(file.string() + suffix);
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator(file, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
            check_path(it->path());
    };
    const mode_t before = umask(022);
    // Other code in the process may set the umask at any moment (it is process-wide); here one
    // thread keeps setting it back to 022 while the files are made.
    std::atomic<bool> opening{true};
    std::thread other_code([&] {
        while (opening.load()) {
            umask(022);
            std::this_thread::yield();
        }
    });
    std::atomic<int> ready{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            ready.fetch_add(1);
            while (ready.load() < threads) std::this_thread::yield();  // start together
            for (int i = 0; i < files_per_thread; ++i) {
                auto file = dir / ("db-" + std::to_string(t) + "-" + std::to_string(i) + ".sqlite");
                open_and_write(file, [&] { check_file(file); });
            }
        });
    for (auto& th : pool) th.join();
    opening = false;
    other_code.join();
    check_file(dir);
    umask(before);
    return wrong;
}

}  // namespace kelvra::test
