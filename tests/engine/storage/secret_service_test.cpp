// The Secret Service home of the secret store, against a real gnome-keyring on a private session
// bus. Skipped where gnome-keyring or dbus-daemon is not installed.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <vector>

#include "core/user_error.h"
#include "storage/data_wiper.h"
#include "storage/kv_store.h"
#include "storage/passphrases.h"
#include "storage/secret_home.h"
#include "storage/secret_store.h"
#include "storage/storage.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

using namespace kelvra;
using namespace kelvra::storage;
namespace fs = std::filesystem;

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

// Waits until `name` has an owner on the bus at `address`, at most `limit`. A bus watch wakes
// the wait when the name appears. Its own connection: the process's shared one may still be
// tied to an earlier test's bus.
bool wait_for_bus_name(const std::string& address, const char* name, std::chrono::milliseconds limit) {
    GError* error = nullptr;
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!bus) {
        ADD_FAILURE() << error->message;
        g_error_free(error);
        return false;
    }
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    struct State {
        bool owned = false;
        bool expired = false;
    } state;
    guint watch = g_bus_watch_name_on_connection(
        bus, name, G_BUS_NAME_WATCHER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, gpointer s) { static_cast<State*>(s)->owned = true; }, nullptr,
        &state, nullptr);
    GSource* timer = g_timeout_source_new(static_cast<guint>(limit.count()));
    g_source_set_callback(
        timer,
        [](gpointer s) -> gboolean {
            static_cast<State*>(s)->expired = true;
            return G_SOURCE_REMOVE;
        },
        &state, nullptr);
    g_source_attach(timer, context);
    while (!state.owned && !state.expired) g_main_context_iteration(context, TRUE);
    g_bus_unwatch_name(watch);
    g_source_destroy(timer);
    g_source_unref(timer);
    while (g_main_context_iteration(context, FALSE)) {
    }
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    return state.owned;
}

bool installed() {
    return access("/usr/bin/gnome-keyring-daemon", X_OK) == 0 && access("/usr/bin/dbus-daemon", X_OK) == 0;
}

// A session bus of our own for the suite (GLib keeps one connection to "the" session bus per
// process), and a keyring on it for each test that starts one. The bus's configuration names no
// service folders, so nothing is started on demand: the keyring is there exactly while the test
// runs it.
class PrivateKeyring : public testing::Test {
protected:
    static inline test::TempDir* bus_dir = nullptr;
    static inline std::string address;
    static inline pid_t bus_pid = 0;
    test::TempDir home;
    pid_t keyring_pid = 0;

    static void SetUpTestSuite() {
        if (!installed()) return;
        bus_dir = new test::TempDir;
        std::ofstream(bus_dir->path() / "bus.conf")
            << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen>"
               "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
               "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
        auto out = run("dbus-daemon --config-file=" + (bus_dir->path() / "bus.conf").string() +
                       " --fork --print-address=1 --print-pid=1");
        auto nl = out.find('\n');
        if (nl == std::string::npos) return;
        address = out.substr(0, nl);
        bus_pid = static_cast<pid_t>(std::atoi(out.c_str() + nl + 1));
        setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    }
    static void TearDownTestSuite() {
        if (bus_pid > 0) {
            // The process's connection to the bus must not end the process when the bus goes.
            if (GDBusConnection* c = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
                g_dbus_connection_set_exit_on_close(c, FALSE);
                g_object_unref(c);
            }
            unsetenv("DBUS_SESSION_BUS_ADDRESS");
            kill(bus_pid, SIGTERM);
            bus_pid = 0;
        }
        delete bus_dir;
        bus_dir = nullptr;
    }

    void SetUp() override {
        if (!installed()) GTEST_SKIP() << "gnome-keyring-daemon or dbus-daemon is not installed";
        ASSERT_GT(bus_pid, 0) << "no private session bus";
    }
    void TearDown() override {
        secret_service_disconnect();  // the next test's keyring is another process
        if (keyring_pid > 0) {
            kill(keyring_pid, SIGTERM);
            waitpid(keyring_pid, nullptr, 0);
        }
    }

    // An unlocked login keyring (in this test's own home); returns once it is on the bus.
    void start_keyring() {
        std::vector<std::string> env_text;
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "HOME=", 5) != 0 && std::strncmp(*e, "XDG_DATA_HOME=", 14) != 0) env_text.emplace_back(*e);
        env_text.push_back("HOME=" + home.path().string());
        env_text.push_back("XDG_DATA_HOME=" + (home.path() / "data").string());
        std::vector<char*> envp;
        for (auto& e : env_text) envp.push_back(e.data());
        envp.push_back(nullptr);
        int password[2];
        ASSERT_EQ(pipe(password), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, password[0], 0);
        posix_spawn_file_actions_addclose(&actions, password[1]);
        char* argv[] = {const_cast<char*>("gnome-keyring-daemon"), const_cast<char*>("--foreground"),
                        const_cast<char*>("--unlock"), const_cast<char*>("--components=secrets"), nullptr};
        int rc = posix_spawn(&keyring_pid, "/usr/bin/gnome-keyring-daemon", &actions, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        close(password[0]);
        ASSERT_EQ(rc, 0);
        ASSERT_EQ(write(password[1], "test", 4), 4);
        close(password[1]);
        ASSERT_TRUE(wait_for_bus_name(address, "org.freedesktop.secrets", std::chrono::seconds(20)));
    }
};

}  // namespace

TEST_F(PrivateKeyring, SecretsLiveInTheKeyringPerDataDirectory) {
    start_keyring();
    test::TempDir a, b;
    KvStore kv(a.path() / "local-storage.sqlite");
    kv.set(kAutoPassphraseKey, scramble("older-passphrase"));
    SecretStore secrets(kv, make_platform_secret_backend(a.path()));
    Passphrases passphrases(secrets, kv, a.path() / "secrets.lock");
    EXPECT_EQ(passphrases.getOrCreateAutoPassphrase(), "older-passphrase");  // moved into the keyring
    EXPECT_STREQ(secrets.backend_name(), "secret-service");
    EXPECT_FALSE(kv.get(kAutoPassphraseKey));
    secrets.set(kVeniceApiKey, "sk-a");
    EXPECT_FALSE(fs::exists(a.path() / "secrets.sqlite"));

    // Another data directory has its own items, and a wipe of one leaves the other alone.
    auto backend_b = make_secret_service_backend(b.path());
    ASSERT_TRUE(backend_b);
    backend_b->write(kVeniceApiKey, "sk-b");
    EXPECT_EQ(secrets.getVeniceApiKey(), "sk-a");
    EXPECT_EQ(secrets.count(), 2u);
    EXPECT_EQ(secrets.clearAll(), 2u);
    EXPECT_EQ(secrets.get(kAutoPassphraseKey), "");
    EXPECT_EQ(backend_b->read(kVeniceApiKey), "sk-b");
    backend_b->erase_all();
}

// At login (or just after a test starts its daemon) the keyring may not be on the bus yet: the
// first use waits for it rather than settling on the file.
TEST_F(PrivateKeyring, AKeyringThatAppearsLateIsWaitedFor) {
    test::TempDir data;
    auto first_use = std::async(std::launch::async, [&] {
        KvStore kv(data.path() / "local-storage.sqlite");
        SecretStore secrets(kv, make_platform_secret_backend(data.path()));
        Passphrases passphrases(secrets, kv, data.path() / "secrets.lock");
        return passphrases.getOrCreateAutoPassphrase();
    });
    start_keyring();
    auto created = first_use.get();
    EXPECT_FALSE(fs::exists(data.path() / "secrets.sqlite"));
    EXPECT_EQ(make_secret_service_backend(data.path())->read(kAutoPassphraseKey), created);
}

// An item in a locked collection cannot be read, which is not the same as absent: no new
// passphrase may be made (it would go into the default collection and win every later lookup).
TEST_F(PrivateKeyring, ALockedItemIsUnreadableNotAbsent) {
    start_keyring();
    test::TempDir data;
    KvStore kv(data.path() / "local-storage.sqlite");
    SecretStore secrets(kv, make_platform_secret_backend(data.path()));
    Passphrases passphrases(secrets, kv, data.path() / "secrets.lock");
    auto original = passphrases.getOrCreateAutoPassphrase();

    // The item stays in the login collection, which gets locked; the default moves to the
    // session collection, which stays open for writing.
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    ASSERT_TRUE(service) << error->message;
    SecretCollection* login = secret_collection_for_alias_sync(service, "default", SECRET_COLLECTION_NONE, nullptr, &error);
    SecretCollection* session = secret_collection_for_alias_sync(service, "session", SECRET_COLLECTION_NONE, nullptr, &error);
    ASSERT_TRUE(login && session);
    ASSERT_TRUE(secret_service_set_alias_sync(service, "default", session, nullptr, &error));
    GList* objects = g_list_append(nullptr, login);
    ASSERT_GT(secret_service_lock_sync(service, objects, nullptr, nullptr, &error), 0);
    g_list_free(objects);

    KvStore kv2(data.path() / "local-storage.sqlite");
    SecretStore later(kv2, make_platform_secret_backend(data.path()));
    Passphrases later_passphrases(later, kv2, data.path() / "secrets.lock");
    try {
        auto value = later_passphrases.getOrCreateAutoPassphrase();
        ADD_FAILURE() << "a locked keyring answered " << (value == original ? "the original" : "a new passphrase");
    } catch (const UserError& e) {
        EXPECT_NE(std::string(e.what()).find("Kelvra cannot read its keys from the desktop keyring"),
                  std::string::npos)
            << e.what();
    }
    // Nothing was written anywhere: the locked original is the only item.
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, const_cast<char*>("key"), const_cast<char*>(kAutoPassphraseKey));
    GList* items = secret_service_search_sync(service, nullptr, attributes, SECRET_SEARCH_ALL, nullptr, &error);
    EXPECT_EQ(g_list_length(items), 1u);
    g_list_free_full(items, g_object_unref);
    g_hash_table_unref(attributes);
    g_object_unref(login);
    g_object_unref(session);
    g_object_unref(service);
}

// The wipe clears both homes: an older run may have left a file beside the keyring's items.
TEST_F(PrivateKeyring, WipeClearsTheKeyringAndTheFile) {
    start_keyring();
    test::TempDir data;
    make_file_secret_backend(data.path())->write(kAutoPassphraseKey, "from-a-run-without-keyring");
    make_secret_service_backend(data.path())->write(kAutoPassphraseKey, "from-the-desktop");
    KvStore kv(data.path() / "local-storage.sqlite");
    Storage storage(data.path(), kv, nullptr);
    EXPECT_EQ(storage.passphrases().getOrCreateAutoPassphrase(), "from-the-desktop");

    auto result = DataWiper(storage).wipeAllUserData();
    EXPECT_TRUE(result.success) << result.errors.front();
    EXPECT_EQ(make_secret_service_backend(data.path())->count(), 0u);
    EXPECT_FALSE(fs::exists(data.path() / "secrets.sqlite"));
    EXPECT_FALSE(fs::exists(data.path() / "secret-home"));
}

// A recorded home is kept even where the other one answers; moving is explicit, moves every key
// and the record, and refuses (changing nothing) when the target holds a different key.
TEST_F(PrivateKeyring, HomesChangeOnlyByAnExplicitMove) {
    start_keyring();
    test::TempDir data;
    struct ProgramRun {
        explicit ProgramRun(const fs::path& dir) : kv(dir / "local-storage.sqlite"), storage(dir, kv, nullptr) {}
        KvStore kv;
        Storage storage;
    };
    std::string passphrase;
    {
        test::ScopedEnv env;  // a terminal without the desktop session records the file
        env.without_session_bus();
        ProgramRun run(data.path());
        passphrase = run.storage.passphrases().getOrCreateAutoPassphrase();
        run.storage.secrets().set(kVeniceApiKey, "sk-moved");
    }
    {
        ProgramRun desktop(data.path());  // the keyring answers, the record says file
        EXPECT_EQ(desktop.storage.passphrases().getOrCreateAutoPassphrase(), passphrase);
        EXPECT_STREQ(desktop.storage.secrets().backend_name(), "file");
        EXPECT_EQ(make_secret_service_backend(data.path())->count(), 0u);
    }

    EXPECT_EQ(move_secrets(data.path(), SecretHome::Keyring), 2u);
    EXPECT_EQ(recorded_secret_home(data.path()), SecretHome::Keyring);
    EXPECT_FALSE(fs::exists(data.path() / "secrets.sqlite"));
    {
        ProgramRun desktop(data.path());
        EXPECT_EQ(desktop.storage.passphrases().peekAutoPassphrase(), passphrase);
        EXPECT_EQ(desktop.storage.secrets().getVeniceApiKey(), "sk-moved");
        EXPECT_STREQ(desktop.storage.secrets().backend_name(), "secret-service");
    }

    EXPECT_EQ(move_secrets(data.path(), SecretHome::File), 2u);
    EXPECT_EQ(make_secret_service_backend(data.path())->count(), 0u);
    {
        test::ScopedEnv env;
        env.without_session_bus();
        ProgramRun terminal(data.path());
        EXPECT_EQ(terminal.storage.passphrases().peekAutoPassphrase(), passphrase);
    }

    make_secret_service_backend(data.path())->write(kAutoPassphraseKey, "another-passphrase");
    EXPECT_THROW(move_secrets(data.path(), SecretHome::Keyring), SecretsUnavailable);
    EXPECT_EQ(recorded_secret_home(data.path()), SecretHome::File);
    EXPECT_EQ(make_file_secret_backend(data.path())->read(kAutoPassphraseKey), passphrase);
    EXPECT_EQ(make_secret_service_backend(data.path())->read(kAutoPassphraseKey), "another-passphrase");
}
