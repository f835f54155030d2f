// The Secret Service home of the secret store, against a real gnome-keyring on a private session
// bus. Skipped where gnome-keyring or dbus-daemon is not installed.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "storage/kv_store.h"
#include "storage/passphrases.h"
#include "storage/secret_store.h"
#include "support/temp_dir.h"

using namespace kelvra;
using namespace kelvra::storage;

namespace {

std::string run(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[512];
        while (fgets(buf, sizeof buf, p)) out += buf;
        pclose(p);
    }
    return out;
}

// A session bus of our own with an unlocked keyring on it, for the length of one test.
class PrivateKeyring : public testing::Test {
protected:
    test::TempDir home;
    pid_t bus_pid = 0;

    void SetUp() override {
        if (access("/usr/bin/gnome-keyring-daemon", X_OK) != 0 || access("/usr/bin/dbus-daemon", X_OK) != 0)
            GTEST_SKIP() << "gnome-keyring-daemon or dbus-daemon is not installed";
        auto out = run("dbus-daemon --session --fork --print-address=1 --print-pid=1");
        auto nl = out.find('\n');
        ASSERT_NE(nl, std::string::npos) << out;
        std::string address = out.substr(0, nl);
        bus_pid = static_cast<pid_t>(std::atoi(out.c_str() + nl + 1));
        ASSERT_GT(bus_pid, 0);
        setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
        auto env = "HOME=" + home.path().string() + " XDG_DATA_HOME=" + (home.path() / "data").string();
        run("printf test | env " + env + " gnome-keyring-daemon --unlock --daemonize --components=secrets");
    }
    void TearDown() override {
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        if (bus_pid > 0) kill(bus_pid, SIGTERM);  // the keyring daemon leaves with its bus
    }
};

}  // namespace

TEST_F(PrivateKeyring, SecretsLiveInTheKeyringPerDataDirectory) {
    test::TempDir a, b;
    auto backend_a = makePlatformSecretBackend(a.path());
    ASSERT_STREQ(backend_a->name(), "secret-service");
    KvStore kv(a.path() / "local-storage.sqlite");
    kv.set(kAutoPassphraseKey, scramble("older-passphrase"));
    SecretStore secrets(kv, std::move(backend_a));
    Passphrases passphrases(secrets, kv, a.path() / "secrets.lock");
    EXPECT_EQ(passphrases.getOrCreateAutoPassphrase(), "older-passphrase");  // moved into the keyring
    EXPECT_FALSE(kv.get(kAutoPassphraseKey));
    secrets.set(kVeniceApiKey, "sk-a");
    EXPECT_FALSE(std::filesystem::exists(a.path() / "secrets.sqlite"));

    // Another data directory has its own items, and a wipe of one leaves the other alone.
    auto backend_b = makeSecretServiceBackend(b.path());
    ASSERT_TRUE(backend_b);
    backend_b->write(kVeniceApiKey, "sk-b");
    EXPECT_EQ(secrets.getVeniceApiKey(), "sk-a");
    EXPECT_EQ(secrets.count(), 2u);
    EXPECT_EQ(secrets.clearAll(), 2u);
    EXPECT_EQ(secrets.get(kAutoPassphraseKey), "");
    EXPECT_EQ(backend_b->read(kVeniceApiKey), "sk-b");
    backend_b->eraseAll();
}
