// The secret store (its file home, the move from older local storage) and the passphrases.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <thread>

#include "core/user_error.h"
#include "storage/encryption_session.h"
#include "storage/kv_store.h"
#include "storage/passphrases.h"
#include "storage/secret_store.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

using namespace kelvra;
using namespace kelvra::storage;

namespace {

// One installation: local key-value storage, the file secret store and the passphrases, as a
// process of the program would hold them.
struct Install {
    explicit Install(const std::filesystem::path& dir)
        : kv(dir / "local-storage.sqlite"), secrets(kv, make_file_secret_backend(dir)),
          passphrases(secrets, kv, dir / "secrets.lock") {}
    KvStore kv;
    SecretStore secrets;
    Passphrases passphrases;
};

std::string file_text(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class FailingAccount : public AccountPassphraseSync {
public:
    void update_auto_passphrase(const std::string&) override { throw std::runtime_error("JWT expired"); }
};

class RecordingAccount : public AccountPassphraseSync {
public:
    std::vector<std::string> pushed;
    void update_auto_passphrase(const std::string& v) override { pushed.push_back(v); }
};

// A credential store that takes writes but cannot be read just now, as a keyring does whose
// item is locked or whose D-Bus call times out.
class UnreadableBackend : public SecretBackend {
public:
    std::vector<std::string>& changes;
    explicit UnreadableBackend(std::vector<std::string>& log) : changes(log) {}
    std::optional<std::string> read(const std::string&) override { throw std::runtime_error("the item is locked"); }
    void write(const std::string& key, const std::string&) override { changes.push_back("write " + key); }
    void erase(const std::string& key) override { changes.push_back("erase " + key); }
    std::size_t erase_all() override { return 0; }
    std::size_t count() override { return 1; }
    const char* name() const override { return "secret-service"; }
};

}  // namespace

TEST(SecretStore, ScrambledFormRoundTripsAndForeignTextIsPlain) {
    // "abc" → Base64 of "kelvra_v1_abc", reversed, Base64 again (computed by hand with coreutils).
    EXPECT_EQ(scramble("abc"), "PT13WWlGMlh4WTNYaEpuZHNWMmE=");
    for (std::string v : {"", "x", "sk-live-0123456789abcdef", "two words"}) EXPECT_EQ(unscramble(scramble(v)), v);
    // Not Base64, Base64 without the prefix: taken as the plain value.
    for (std::string v : {"plain-key!", "aGVsbG8=", "c2s=", "%%%"}) EXPECT_EQ(unscramble(v), v) << v;
    EXPECT_EQ(base64_decode("aGVsbG8"), "hello");  // padding optional, like the browser's decoder
    EXPECT_EQ(base64_decode("a"), std::nullopt);
}

TEST(SecretStore, ValuesFromOlderLocalStorageMoveIntoTheStore) {
    test::TempDir dir;
    Install in(dir.path());
    const std::string pair = "0f8fad5b-d9cb-469f-a165-70867728950e-7c9e6679-7425-40de-944b-e07fc1f90ae7";
    in.kv.set(kAutoPassphraseKey, pair);                        // plain form
    in.kv.set(kVeniceApiKeyLegacy, scramble("sk-legacy-key"));  // scrambled form
    EXPECT_EQ(in.passphrases.getOrCreateAutoPassphrase(), pair);
    EXPECT_EQ(in.secrets.getVeniceApiKey(), "sk-legacy-key");
    EXPECT_FALSE(in.kv.get(kAutoPassphraseKey));  // moved, not copied
    EXPECT_FALSE(in.kv.get(kVeniceApiKeyLegacy));
    // A fresh process finds them in the store itself.
    Install again(dir.path());
    EXPECT_EQ(again.secrets.get(kAutoPassphraseKey), pair);
    EXPECT_EQ(again.secrets.count(), 2u);
    // The preferred key name wins; an empty value removes.
    again.secrets.set(kVeniceApiKey, "sk-new");
    EXPECT_EQ(again.secrets.getVeniceApiKey(), "sk-new");
    again.secrets.set(kVeniceApiKey, "");
    EXPECT_FALSE(again.secrets.has(kVeniceApiKey));
    EXPECT_EQ(again.secrets.getVeniceApiKey(), "sk-legacy-key");
}

TEST(SecretStore, FileHomeIsPrivateAndAnnouncedOnce) {
    test::ScopedEnv env;
    env.without_session_bus();
    test::TempDir dir;
    testing::internal::CaptureStderr();
    auto a = make_platform_secret_backend(dir.path());
    auto b = make_platform_secret_backend(dir.path());
    a->write(kAutoPassphraseKey, "top-secret-value");
    EXPECT_EQ(b->read(kAutoPassphraseKey), "top-secret-value");
    auto log = testing::internal::GetCapturedStderr();
    EXPECT_STREQ(a->name(), "file");
    // The warning appears once per process (another test may have printed it already).
    auto first = log.find("no Secret Service available");
    EXPECT_EQ(log.find("no Secret Service available", first == std::string::npos ? 0 : first + 1), std::string::npos);
    struct stat st{};
    ASSERT_EQ(stat((dir.path() / "secrets.sqlite").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(log.find("top-secret-value"), std::string::npos);
    // A removed value is overwritten on disk, not left behind in free pages.
    a->erase(kAutoPassphraseKey);
    EXPECT_EQ(file_text(dir.path() / "secrets.sqlite").find("top-secret-value"), std::string::npos);
    EXPECT_EQ(b->read(kAutoPassphraseKey), std::nullopt);
}

// A home that holds a value Kelvra cannot read now is not an empty one: creating a passphrase
// there would replace the one every sealed record needs.
TEST(SecretStore, AHomeThatCannotBeReadIsNeitherEmptyNorReplaced) {
    struct Case {
        const char* what;
        std::function<std::unique_ptr<SecretBackend>(const std::filesystem::path&, std::vector<std::string>&)> make;
        const char* place;
    };
    const Case cases[] = {
        {"keyring that fails on read",
         [](const std::filesystem::path&, std::vector<std::string>& log) { return std::make_unique<UnreadableBackend>(log); },
         "the desktop keyring"},
        {"damaged secret file",
         [](const std::filesystem::path& dir, std::vector<std::string>&) {
             std::ofstream(dir / "secrets.sqlite", std::ios::binary) << std::string(4096, 'x');
             return make_file_secret_backend(dir);
         },
         "secrets.sqlite"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        std::vector<std::string> changes;
        KvStore kv(dir.path() / "local-storage.sqlite");
        SecretStore secrets(kv, c.make(dir.path(), changes));
        Passphrases passphrases(secrets, kv, dir.path() / "secrets.lock");
        const auto before = file_text(dir.path() / "secrets.sqlite");
        for (auto attempt : {+[](Passphrases& p) { p.getOrCreateAutoPassphrase(); },
                             +[](Passphrases& p) { p.peekAutoPassphrase(); },
                             +[](Passphrases& p) { p.getInitialPassphrase(); }}) {
            try {
                attempt(passphrases);
                ADD_FAILURE() << "an unreadable home answered";
            } catch (const UserError& e) {
                std::string text = e.what();
                EXPECT_EQ(text.rfind("Kelvra cannot read its keys from ", 0), 0u) << text;
                EXPECT_NE(text.find(c.place), std::string::npos) << text;
                EXPECT_NE(text.find("Nothing was changed"), std::string::npos) << text;
            }
        }
        EXPECT_THROW(secrets.get(kVeniceApiKey), UserError);
        EXPECT_TRUE(changes.empty()) << changes.front();
        EXPECT_EQ(file_text(dir.path() / "secrets.sqlite"), before);
        // A copy left in local storage by an older installation is still a real value.
        kv.set(kVeniceApiKey, scramble("sk-local"));
        EXPECT_EQ(secrets.get(kVeniceApiKey), "sk-local");
        EXPECT_TRUE(changes.empty());
    }
}

TEST(Passphrases, AutomaticPassphraseIsTwoV4UuidsAndCustomModeHasNone) {
    test::TempDir dir;
    Install in(dir.path());
    EXPECT_EQ(in.passphrases.peekAutoPassphrase(), std::nullopt);
    auto initial = in.passphrases.getInitialPassphrase();
    EXPECT_TRUE(initial.isAutoGenerated);
    static const std::regex uuid_pair(
        "[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}-"
        "[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    EXPECT_EQ(initial.passphrase.size(), 73u);
    EXPECT_TRUE(std::regex_match(initial.passphrase, uuid_pair)) << initial.passphrase;
    EXPECT_EQ(in.passphrases.peekAutoPassphrase(), initial.passphrase);
    EXPECT_EQ(in.passphrases.getOrCreateAutoPassphrase(), initial.passphrase);

    in.passphrases.setHasCustomPassphrase(true);
    EXPECT_EQ(in.kv.get(kCustomPassphraseFlag), "true");
    auto custom = in.passphrases.getInitialPassphrase();
    EXPECT_EQ(custom.passphrase, "");
    EXPECT_FALSE(custom.isAutoGenerated);
    in.passphrases.setHasCustomPassphrase(false);
    EXPECT_FALSE(in.kv.get(kCustomPassphraseFlag));  // absent, not "false"
}

TEST(Passphrases, ConcurrentFirstCallersInThreadsAndProcessesShareOneValue) {
    test::TempDir dir;
    // A child process races the threads below; it starts when the parent writes to `go`.
    int go[2], result[2];
    ASSERT_EQ(pipe(go), 0);
    ASSERT_EQ(pipe(result), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        char c;
        if (read(go[0], &c, 1) != 1) _exit(2);
        try {
            Install in(dir.path());
            auto v = in.passphrases.getOrCreateAutoPassphrase();
            if (write(result[1], v.data(), v.size()) != static_cast<ssize_t>(v.size())) _exit(3);
        } catch (...) {
            _exit(4);
        }
        _exit(0);
    }
    std::vector<std::string> seen(6);
    std::vector<std::thread> threads;
    ASSERT_EQ(write(go[1], "g", 1), 1);
    for (std::size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&, i] {
            Install in(dir.path());  // its own connections, like another window
            seen[i] = in.passphrases.getOrCreateAutoPassphrase();
        });
    for (auto& t : threads) t.join();
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    char buf[128] = {};
    auto n = read(result[0], buf, sizeof buf);
    seen.emplace_back(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
    for (int fd : {go[0], go[1], result[0], result[1]}) close(fd);
    EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()).size(), 1u);
    EXPECT_EQ(seen[0].size(), 73u);
}

TEST(Passphrases, ReconcileWithTheAccount) {
    test::TempDir dir;
    Install in(dir.path());
    RecordingAccount account;
    const std::string remote(73, 'r');

    // Both missing: nothing happens.
    in.passphrases.reconcileAutoPassphrase(nlohmann::json::object(), account);
    EXPECT_EQ(in.passphrases.peekAutoPassphrase(), std::nullopt);
    EXPECT_TRUE(account.pushed.empty());
    // Only remote: stored locally.
    in.passphrases.reconcileAutoPassphrase({{"auto_passphrase", remote}}, account);
    EXPECT_EQ(in.passphrases.peekAutoPassphrase(), remote);
    // Only local: pushed.
    in.passphrases.reconcileAutoPassphrase({{"full_name", "A"}}, account);
    EXPECT_EQ(account.pushed, std::vector<std::string>{remote});
    // Both and different: remote replaces local, so what the old one encrypted stops opening.
    auto local = in.passphrases.getOrCreateAutoPassphrase();
    const std::string other(73, 'o');
    in.passphrases.reconcileAutoPassphrase({{"auto_passphrase", other}}, account);
    EXPECT_EQ(in.passphrases.getOrCreateAutoPassphrase(), other);
    EXPECT_NE(local, other);

    FailingAccount failing;
    testing::internal::CaptureStderr();
    in.passphrases.pushAutoPassphraseToAccount(failing);
    auto log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("[passphrase] Failed to sync passphrase to remote: JWT expired"), std::string::npos);
    EXPECT_EQ(log.find(other), std::string::npos);
}

TEST(Passphrases, NewEnvelopesShareOneSaltPerPassphraseKeptBesideIt) {
    test::TempDir dir;
    Install first(dir.path());
    Install second(dir.path());  // another window or process over the same folder
    auto sealing = first.passphrases.auto_sealing();
    EXPECT_EQ(sealing.passphrase, first.passphrases.getOrCreateAutoPassphrase());
    EXPECT_EQ(second.passphrases.auto_sealing().salt, sealing.salt);
    EXPECT_NE(sealing.salt, Salt{});
    const std::string stored = first.secrets.get(kAutoPassphraseSaltKey);
    EXPECT_EQ(stored.find(sealing.passphrase), std::string::npos);

    // A new passphrase (adopted at sign-in) gets a new salt, in this instance and in one that
    // still remembers the old pair.
    const std::string remote(73, 'r');
    RecordingAccount account;
    first.passphrases.reconcileAutoPassphrase({{"auto_passphrase", remote}}, account);
    auto replaced = first.passphrases.auto_sealing();
    EXPECT_EQ(replaced.passphrase, remote);
    EXPECT_NE(replaced.salt, sealing.salt);
    EXPECT_EQ(second.passphrases.auto_sealing().salt, replaced.salt);

    // A salt stored for another passphrase is never used for this one.
    first.secrets.set(kAutoPassphraseSaltKey, stored);
    Install third(dir.path());
    auto fresh = third.passphrases.auto_sealing();
    EXPECT_EQ(fresh.passphrase, remote);
    EXPECT_NE(fresh.salt, sealing.salt);
    EXPECT_NE(first.secrets.get(kAutoPassphraseSaltKey), stored);

    // The session: automatic mode seals with the stored salt; a custom passphrase has a salt of
    // its own in memory, kept while the passphrase stays and replaced with it.
    EncryptionSession session(third.passphrases);
    EXPECT_EQ(session.active_sealing().salt, fresh.salt);
    session.set_custom_passphrase("Correct-Horse-7");
    auto custom = session.active_sealing();
    EXPECT_EQ(custom.passphrase, "Correct-Horse-7");
    EXPECT_NE(custom.salt, fresh.salt);
    EXPECT_EQ(session.active_sealing().salt, custom.salt);
    session.set_custom_passphrase("Correct-Horse-8");
    EXPECT_NE(session.active_sealing().salt, custom.salt);
    EXPECT_EQ(third.passphrases.auto_sealing().salt, fresh.salt);  // the stored salt is untouched
}

TEST(EncryptionSession, PanelActionsAndTheNeverStoredCustomPassphrase) {
    test::TempDir dir;
    Install in(dir.path());
    EncryptionSession session(in.passphrases);
    auto automatic = in.passphrases.getOrCreateAutoPassphrase();
    EXPECT_EQ(session.state().mode, EncryptionSession::Mode::Auto);
    EXPECT_EQ(session.active_passphrase(), automatic);

    auto s = session.use_custom();
    EXPECT_EQ(s.mode, EncryptionSession::Mode::Custom);
    EXPECT_EQ(s.passphraseLength, 0u);
    EXPECT_FALSE(in.kv.get(kCustomPassphraseFlag));  // not yet written

    s = session.set_custom_passphrase("abcdefgh");  // one class only
    EXPECT_EQ(s.error, "Password must contain at least 2 of: uppercase, lowercase, numbers, special characters");
    EXPECT_EQ(session.active_passphrase(), "abcdefgh");  // every edit is the active passphrase at once
    EXPECT_FALSE(in.kv.get(kCustomPassphraseFlag));
    s = session.set_custom_passphrase("Correct-Horse-7");
    EXPECT_FALSE(s.error);
    EXPECT_EQ(s.passphraseLength, 15u);
    EXPECT_EQ(in.kv.get(kCustomPassphraseFlag), "true");

    // Nothing on disk holds the custom passphrase.
    for (auto& entry : std::filesystem::directory_iterator(dir.path()))
        EXPECT_EQ(file_text(entry.path()).find("Correct-Horse-7"), std::string::npos) << entry.path();

    // A new run in custom mode starts with an empty passphrase.
    EncryptionSession next_run(in.passphrases);
    EXPECT_EQ(next_run.state().mode, EncryptionSession::Mode::Custom);
    EXPECT_EQ(next_run.active_passphrase(), "");

    s = next_run.use_auto();
    EXPECT_EQ(s.mode, EncryptionSession::Mode::Auto);
    EXPECT_EQ(next_run.active_passphrase(), automatic);
    EXPECT_FALSE(in.kv.get(kCustomPassphraseFlag));
}
