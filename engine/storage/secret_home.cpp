/*
 * Decides, for one data folder, whether its secrets live in the desktop keyring or in a file, and
 * passes reads, writes and erasures on to that home. The decision is kept as one line in a record
 * file, which is read again for each operation; while there is none, the homes' contents and the
 * keyring's reachability settle it, and a write makes it permanent. Processes that decide at the
 * same moment are settled by whoever creates the record first. Moving secrets copies and checks
 * them before the record changes, and empties the old home last.
 */
#include "storage/secret_home.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>

#include "core/log.h"
#include "storage/database.h"
#include "storage/file_lock.h"
#include "storage/schemas.h"
#include "storage/secret_store.h"
#include "storage/sqlite_util.h"

namespace kelvra::storage {

namespace fs = std::filesystem;

namespace {

constexpr const char* kTag = "secrets";

std::string keyring_out_of_reach(const fs::path& dir) {
    return "This data folder keeps its keys in the desktop keyring, which is not reachable from here (" +
           dir.string() +
           "). Nothing was changed. Start Kelvra in your desktop session, or run `kelvra secrets move --to file` "
           "there to keep the keys in the data folder instead.";
}

std::string no_key_for_sealed_data(const fs::path& dir) {
    return "This data folder (" + dir.string() +
           ") holds encrypted documents, but Kelvra cannot find their key: the desktop keyring is not reachable "
           "and the folder has no key file. Nothing was changed. Start Kelvra once in your desktop session, whose "
           "keyring holds the key (then `kelvra secrets move --to file` keeps it in the folder), or run "
           "`kelvra wipe` to start afresh.";
}

// Writes the record through a private temporary file. replace = false: link(), which fails when a
// record exists, so the first process to record wins; true: rename().
bool write_record(const fs::path& dir, SecretHome home, bool replace) {
    // Process id and counter together keep the temporary names of concurrent writers apart: in
    // process 812 the first two calls end in ".812.0" and ".812.1". Without that, O_EXCL below
    // would make one of them fail.
    static std::atomic<unsigned> counter{0};
    const fs::path target = dir / kSecretHomeRecord;
    // Appended step by step: GCC 12's -Wrestrict misreads `"." + std::string(...)` in Release builds.
    std::string temp_name = ".";
    temp_name += kSecretHomeRecord;
    temp_name += '.';
    temp_name += std::to_string(getpid());
    temp_name += '.';
    temp_name += std::to_string(counter.fetch_add(1));
    const fs::path temp = dir / temp_name;
    // Always throws; the bool return type only lets callers write `return fail(...)`. The message
    // is built before the unlink, which may itself change errno.
    auto fail = [&](const char* what) -> bool {
        std::string message = std::string("cannot record where the keys live (") + what + "): " + std::strerror(errno);
        ::unlink(temp.c_str());
        throw std::runtime_error(message);
    };
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return fail("create");
    const std::string text = std::string(secretHomeName(home)) + "\n";
    // A short write counts as failure, and the text is flushed before the file gets its final
    // name, so the record's name does not come to stand for contents that never reached the disk.
    bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
    ::close(fd);
    if (!written) return fail("write");
    if (replace) {
        if (::rename(temp.c_str(), target.c_str()) != 0) return fail("rename");
        return true;
    }
    // errno is saved at once because the unlink may overwrite it. The temporary name goes in
    // either case: after a successful link the record is a second name for the same file.
    int rc = ::link(temp.c_str(), target.c_str());
    int error = errno;
    ::unlink(temp.c_str());
    if (rc == 0) return true;
    // Losing the race is not an error: the caller learns that a record already stands and reads
    // that one.
    if (error == EEXIST) return false;
    // fail() takes its reason from errno, so link's own error is put back first.
    errno = error;
    return fail("link");
}

// Whether a database sealed with the automatic passphrase holds a record: then a key existed,
// and making a new one would only hide it.
bool holds_sealed_records(const fs::path& dir) {
    for (const auto* schema : {&schemas::pdfStorage(), &schemas::textCache(), &schemas::conversations(),
                               &schemas::chat(), &schemas::sanitizedCache()}) {
        const auto file = dir / schema->fileName();
        if (!fs::exists(file)) continue;
        try {
            // Read-only, so that looking for records neither creates nor changes a database.
            sql::Connection c(file, 5000, sql::Access::ReadOnly);
            for (const auto& store : schema->stores) {
                // A store's table may not exist yet. Selecting from it would raise sql::Error, and
                // the catch below would then report sealed records where there are none.
                sql::Statement known(c, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?");
                known.bind(1, store.name);
                if (!known.step() || known.integer(0) == 0) continue;
                sql::Statement any(c, "SELECT EXISTS (SELECT 1 FROM " + sql::quote_ident(store.name) + ")");
                if (any.step() && any.integer(0) != 0) return true;
            }
        } catch (const sql::Error&) {
            return true;  // cannot tell: no new key over what may be sealed there
        }
    }
    return false;
}

// The secret store's backend for a data folder: the recorded home, or, while the folder has
// recorded none, the home a first write records (see secret_home.h). The record is read on every
// call, so a home another process recorded meanwhile is the one used.
class RecordedSecretHome final : public SecretBackend {
public:
    explicit RecordedSecretHome(fs::path dir) : dir_(std::move(dir)), file_(make_file_secret_backend(dir_)) {}

    std::optional<std::string> read(const std::string& key) override {
        // Held for the whole operation, since use() may replace keyring_ and the backend it
        // returns is used right after. Reading passes false, so a folder with nothing in either
        // home stays undecided.
        std::lock_guard lock(mutex_);
        return use(false).read(key);
    }
    void write(const std::string& key, const std::string& value) override {
        std::lock_guard lock(mutex_);
        use(true).write(key, value);
    }
    void erase(const std::string& key) override {
        std::lock_guard lock(mutex_);
        use(false).erase(key);
    }
    // Both homes, and the record: the next use decides afresh.
    std::size_t erase_all() override {
        std::lock_guard lock(mutex_);
        std::optional<SecretHome> recorded;
        try {
            recorded = recorded_secret_home(dir_);
        } catch (const SecretsUnavailable&) {
            // an unrecognised record goes with the rest
        }
        // The file goes first and its failure is not caught: the record and the keyring's items
        // are then still in place for another attempt.
        std::size_t removed = file_->erase_all();
        std::string problem;
        try {
            // Waits for the keyring only if the record names it. With no record, or an
            // unrecognised one, an unreachable keyring is passed over without complaint.
            if (auto* keyring = reach_keyring(recorded == SecretHome::Keyring)) {
                removed += keyring->erase_all();
            } else if (recorded == SecretHome::Keyring) {
                problem = "the desktop keyring is not reachable, so this data folder's keys in it remain";
            }
        } catch (const std::exception& e) {
            // Kept until the end rather than thrown here, so that the record is removed and
            // in_use_ reset even when the keyring fails.
            problem = std::string("the desktop keyring: ") + e.what();
        }
        std::error_code ec;
        fs::remove(dir_ / kSecretHomeRecord, ec);
        in_use_ = nullptr;
        if (!problem.empty()) throw std::runtime_error(problem);
        return removed;
    }
    // Items in both homes.
    std::size_t count() override {
        std::lock_guard lock(mutex_);
        auto recorded = recorded_secret_home(dir_);
        std::size_t n = file_->count();
        if (auto* keyring = reach_keyring(recorded == SecretHome::Keyring)) {
            n += keyring->count();
        } else if (recorded == SecretHome::Keyring) {
            // A recorded but unreachable keyring is an error, because the file's count alone would
            // pass for the whole.
            throw SecretsUnavailable(keyring_out_of_reach(dir_));
        }
        return n;
    }
    const char* name() const override {
        // Read without the mutex, so asking for the name does not block behind an operation that
        // is waiting for the keyring. It is "undecided" before the first use and again after
        // erase_all().
        const char* home = in_use_.load();
        return home ? home : "undecided";
    }

private:
    // Picks the backend for one operation; the caller holds mutex_. A record settles it at once.
    // Otherwise a home that already has items is recorded, even on a read; if both are empty, the
    // keyring is preferred when reachable, and only a write records the choice.
    SecretBackend& use(bool writing) {
        if (auto recorded = recorded_secret_home(dir_)) return backend_for(*recorded);
        auto* keyring = reach_keyring(true);
        std::size_t in_keyring = 0, in_file = 0;
        try {
            in_keyring = keyring ? keyring->count() : 0;
        } catch (const std::exception& e) {
            // A home that cannot be counted must not pass for an empty one: the other home could
            // then be recorded and the existing keys lost from view.
            throw SecretsUnavailable(cannot_read_secrets_message("secret-service", e.what()));
        }
        try {
            in_file = file_->count();
        } catch (const std::exception& e) {
            throw SecretsUnavailable(cannot_read_secrets_message("file", e.what()));
        }
        if (in_keyring > 0 || in_file > 0) {
            // An older release used this home without recording it.
            if (in_keyring > 0 && in_file > 0)
                core::log_warn(kTag, "this data folder has keys in the desktop keyring and in " + std::string(kSecretFileName) +
                                         "; the keyring's are used (see `kelvra secrets`)");
            // With 0 items in the keyring and 2 in the file, the file is recorded; with 1 and 2,
            // the keyring.
            return record(in_keyring > 0 ? SecretHome::Keyring : SecretHome::File);
        }
        const SecretHome home = keyring ? SecretHome::Keyring : SecretHome::File;
        // Both homes look empty here, yet sealed records show that a key existed, probably in the
        // keyring that cannot be reached. A write is refused because a new key could not open
        // those records; a read just goes to the empty file and records nothing.
        if (!keyring && holds_sealed_records(dir_)) {
            if (writing) throw SecretsUnavailable(no_key_for_sealed_data(dir_));
            in_use_ = secretHomeName(SecretHome::File);
            return *file_;  // reads find nothing
        }
        if (writing) return record(home);
        // Left unrecorded, the choice can still change: a read without a keyring uses the file,
        // but if the keyring has appeared by the first write, that write records the keyring.
        in_use_ = secretHomeName(home);
        return keyring ? *keyring : *file_;
    }

    // Records `home` unless another process recorded one first; either way, the recorded home.
    SecretBackend& record(SecretHome home) {
        // Warns only if this call created the record and the keyring is still out of reach. A file
        // home chosen because it already had items, with the keyring reachable, gives no warning.
        if (write_record(dir_, home, false) && home == SecretHome::File && !reach_keyring(false)) {
            static std::once_flag announced;
            std::call_once(announced, [&] {
                core::log_warn(kTag, "no Secret Service available; secrets are kept in " + (dir_ / kSecretFileName).string() +
                                         " (readable only by you)");
            });
        }
        // Read back instead of trusting `home`, since another process may have recorded the other
        // one first. The fallback covers a record that was removed in between.
        return backend_for(recorded_secret_home(dir_).value_or(home));
    }

    SecretBackend& backend_for(SecretHome home) {
        if (home == SecretHome::File) {
            in_use_ = secretHomeName(home);
            return *file_;
        }
        auto* keyring = reach_keyring(true);
        // No falling back to the file: keys written there would split the folder's secrets between
        // two homes.
        if (!keyring) throw SecretsUnavailable(keyring_out_of_reach(dir_));
        in_use_ = secretHomeName(home);
        return *keyring;
    }

    // Where the keyring decides the home (`may_wait`), the first call in this object's life waits
    // for a keyring that is not on the bus yet; other calls ask once. Only looking for leftovers
    // (the wipe, counts, while the record names the file) never waits.
    SecretBackend* reach_keyring(bool may_wait) {
        // A keyring once reached is kept for this object's life; a failed attempt leaves null, so
        // the next call asks again.
        if (!keyring_) {
            const bool wait = may_wait && !waited_;
            keyring_ = make_secret_service_backend(dir_, wait ? kKeyringAppearLimit : std::chrono::milliseconds(0));
            // Only a call that was allowed to wait uses up the single wait. A count that merely
            // looks for leftovers leaves it for the later call that decides the home.
            waited_ = waited_ || wait;
        }
        return keyring_.get();
    }

    // Must stay declared before file_, whose initialiser reads it.
    const fs::path dir_;
    const std::unique_ptr<SecretBackend> file_;
    std::unique_ptr<SecretBackend> keyring_;
    bool waited_ = false;
    // Points at the literals from secretHomeName(), so nothing is owned or freed; atomic because
    // name() reads it without the mutex.
    std::atomic<const char*> in_use_{nullptr};
    // Covers keyring_ and waited_ within this process. Between processes, the link() in
    // write_record() decides.
    std::mutex mutex_;
};

}  // namespace

// These words are also the record's contents, compared exactly on reading, so changing one would
// make existing records unrecognised.
const char* secretHomeName(SecretHome home) { return home == SecretHome::Keyring ? "secret-service" : "file"; }

// Gives nullopt when the record cannot be opened, which callers take as "not decided yet".
// Contents that match no home, an empty file included, throw instead: treating them as undecided
// would let use() choose a home over one already in force.
std::optional<SecretHome> recorded_secret_home(const fs::path& data_dir) {
    std::ifstream in(data_dir / kSecretHomeRecord);
    if (!in) return std::nullopt;
    std::string text;
    std::getline(in, text);
    for (SecretHome home : {SecretHome::Keyring, SecretHome::File})
        if (text == secretHomeName(home)) return home;
    throw SecretsUnavailable("The record of where this data folder keeps its keys (" +
                             (data_dir / kSecretHomeRecord).string() + ") says \"" + text.substr(0, 40) +
                             "\", which Kelvra does not know. Nothing was changed.");
}

std::unique_ptr<SecretBackend> make_platform_secret_backend(const fs::path& data_dir) {
    // Nothing is decided or asked of the keyring here; that happens at the first operation.
    return std::make_unique<RecordedSecretHome>(data_dir);
}

// Counts both homes whatever the record says and records nothing itself. It may wait up to
// kKeyringAppearLimit for the keyring; if that stays away, the keyring fields keep their defaults.
SecretHomeStatus secret_home_status(const fs::path& data_dir) {
    SecretHomeStatus status;
    status.recorded = recorded_secret_home(data_dir);
    status.fileItems = make_file_secret_backend(data_dir)->count();
    if (auto keyring = make_secret_service_backend(data_dir, kKeyringAppearLimit)) {
        status.keyringReachable = true;
        status.keyringItems = keyring->count();
    }
    return status;
}

std::size_t move_secrets(const fs::path& data_dir, SecretHome to) {
    FileLock lock(data_dir / kSecretsLockName);  // no automatic passphrase is made meanwhile
    recorded_secret_home(data_dir);                // an unrecognised record is not overwritten
    // Needed in both directions, as the keyring is either the source or the target.
    auto keyring = make_secret_service_backend(data_dir, kKeyringAppearLimit);
    if (!keyring)
        throw SecretsUnavailable("The desktop keyring is not reachable from here, so nothing can move " +
                                 std::string(to == SecretHome::Keyring ? "into" : "out of") + " it. Nothing was changed.");
    auto file = make_file_secret_backend(data_dir);
    SecretBackend& target = to == SecretHome::Keyring ? *keyring : *file;
    SecretBackend& source = to == SecretHome::Keyring ? *file : *keyring;

    // All values are read and checked before the first write, so a conflict on the last key still
    // leaves the target as it was.
    std::vector<std::pair<std::string, std::string>> moving;
    for (const char* key : kSecretKeys) {
        auto value = source.read(key);
        if (!value || value->empty()) continue;
        // An equal value is no conflict, so a move that stopped after copying one key of two can
        // be run again: the first is found identical and the second is copied.
        if (auto there = target.read(key); there && !there->empty() && *there != *value)
            throw SecretsUnavailable(std::string("The ") + (to == SecretHome::Keyring ? "desktop keyring" : "key file") +
                                     " already holds a different " + key + " for this data folder. Nothing was changed.");
        moving.emplace_back(key, *value);
    }
    for (const auto& [key, value] : moving) {
        target.write(key, value);
        // The source is emptied below, so each value must be seen in the target first. A mismatch
        // stops the move with the source and the record untouched.
        if (target.read(key) != value) throw std::runtime_error(std::string("the moved ") + key + " did not read back");
    }
    // Replaces any record, and comes between copying and erasing: stopped before this line, the
    // folder still uses the source; stopped after it, the target already holds what was copied. It
    // also runs when there was nothing to move, so `to` becomes the home and 0 is returned.
    write_record(data_dir, to, true);
    source.erase_all();
    return moving.size();
}

}  // namespace kelvra::storage
