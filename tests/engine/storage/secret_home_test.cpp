// Where a data folder's secrets live: recorded on first use, never decided afresh by a later run,
// and cleared from every home by the wipe. No session bus here, so no keyring answers; the
// keyring side is in secret_service_test.cpp.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "core/user_error.h"
#include "storage/data_wiper.h"
#include "storage/kv_store.h"
#include "storage/passphrases.h"
#include "storage/pdf_store.h"
#include "storage/secret_store.h"
#include "storage/storage.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

using namespace kelvra;
using namespace kelvra::storage;
namespace fs = std::filesystem;

namespace {

std::string file_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// A run of the program over `dir`, with the secret home it would pick on its own.
struct ProgramRun {
    explicit ProgramRun(const fs::path& dir) : kv(dir / "local-storage.sqlite"), storage(dir, kv, nullptr) {}
    KvStore kv;
    Storage storage;
};

}  // namespace

TEST(SecretHome, ARunKeepsToTheHomeTheDataFolderRecorded) {
    test::ScopedEnv env;
    env.without_session_bus();
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> prepare;
        bool creates;          // a new automatic passphrase may be made
        const char* refusal;   // else: part of the message that refuses
    };
    const Case cases[] = {
        {"a fresh folder", [](const fs::path&) {}, true, nullptr},
        {"a folder that recorded the file", [](const fs::path& d) { write_file(d / "secret-home", "file\n"); }, true,
         nullptr},
        // A desktop run recorded the keyring; this run (a terminal without a session bus) cannot
        // reach it.
        {"a folder that recorded the keyring",
         [](const fs::path& d) { write_file(d / "secret-home", "secret-service\n"); }, false,
         "the desktop keyring"},
        // An older release kept the key in the keyring and recorded nothing; the sealed library
        // is the only trace of it.
        {"an unrecorded folder with sealed data",
         [](const fs::path& d) {
             KvStore kv(d / "local-storage.sqlite");
             Storage older(d, kv, nullptr, Storage::Options{false});
             older.pdfs().storePDF({"kept.pdf", "application/pdf", Bytes(64, 0x78)}, "hash-of-kept");
             fs::remove(d / "secrets.sqlite");  // the key was in a keyring, not here
         },
         false, "cannot find their key"},
        {"an unrecognised record", [](const fs::path& d) { write_file(d / "secret-home", "floppy\n"); }, false,
         "secret-home"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        c.prepare(dir.path());
        const auto recorded = file_text(dir.path() / "secret-home");
        ProgramRun run(dir.path());
        if (c.creates) {
            auto created = run.storage.passphrases().getOrCreateAutoPassphrase();
            EXPECT_EQ(created.size(), 73u);
            EXPECT_EQ(file_text(dir.path() / "secret-home"), "file\n");
            struct stat st{};
            EXPECT_EQ(stat((dir.path() / "secret-home").c_str(), &st), 0);
            if (recorded.empty()) {
                EXPECT_EQ(st.st_mode & 0777, 0600u);  // the record made here
            }
            ProgramRun later(dir.path());
            EXPECT_EQ(later.storage.passphrases().peekAutoPassphrase(), created);
            continue;
        }
        for (auto attempt : {+[](Storage& s) { s.passphrases().getOrCreateAutoPassphrase(); },
                             +[](Storage& s) { s.secrets().set(kVeniceApiKey, "sk-new"); }}) {
            try {
                attempt(run.storage);
                ADD_FAILURE() << "a run without the recorded home made a secret";
            } catch (const UserError& e) {
                EXPECT_NE(std::string(e.what()).find(c.refusal), std::string::npos) << e.what();
            }
        }
        EXPECT_FALSE(fs::exists(dir.path() / "secrets.sqlite"));
        EXPECT_EQ(file_text(dir.path() / "secret-home"), recorded);
    }
}

// The wipe clears the file home too, and overwrites its content before unlinking it, so a
// copy of the file still open elsewhere (or its blocks) no longer holds the secrets.
TEST(SecretHome, WipeOverwritesTheSecretFileBeforeRemovingIt) {
    test::ScopedEnv env;
    env.without_session_bus();
    test::TempDir dir;
    ProgramRun run(dir.path());
    auto passphrase = run.storage.passphrases().getOrCreateAutoPassphrase();
    run.storage.secrets().set(kVeniceApiKey, "sk-wipe-me-0123456789");
    int held = open((dir.path() / "secrets.sqlite").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);

    auto result = DataWiper(run.storage).wipeAllUserData();
    EXPECT_TRUE(result.success) << result.errors.front();

    std::string seen;
    char buf[4096];
    for (ssize_t n; (n = pread(held, buf, sizeof buf, static_cast<off_t>(seen.size()))) > 0;)
        seen.append(buf, static_cast<std::size_t>(n));
    close(held);
    EXPECT_FALSE(seen.empty());
    EXPECT_EQ(seen.find(passphrase), std::string::npos);
    EXPECT_EQ(seen.find("sk-wipe-me-0123456789"), std::string::npos);
    EXPECT_EQ(seen.find("SQLite format"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir.path() / "secrets.sqlite"));
    EXPECT_FALSE(fs::exists(dir.path() / "secret-home"));
}
