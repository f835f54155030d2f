// The two homes of the secret store: the Secret Service (libsecret) and a 0600 file in the data
// directory. Which one a data folder uses is decided in secret_home.cpp.
#include <fcntl.h>
#include <libsecret/secret.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "core/gobject_ptr.h"
#include "storage/secret_home.h"
#include "storage/secret_store.h"
#include "storage/sqlite_util.h"

namespace kelvra::storage {

namespace fs = std::filesystem;

namespace {

// ---- file store --------------------------------------------------------------------------------

// Overwrites the file's bytes with zeros and flushes them before unlinking it, so the values are
// gone from the blocks it used and from anyone still holding it open. Returns false when the
// bytes could not all be overwritten (the file is unlinked all the same).
bool overwrite_and_remove(const fs::path& file) {
    bool overwritten = true;
    int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd >= 0) {
        struct stat st {};
        overwritten = ::fstat(fd, &st) == 0;
        const std::vector<char> zeros(64 * 1024, 0);
        for (off_t at = 0; overwritten && at < st.st_size;) {
            auto n = ::pwrite(fd, zeros.data(), std::min<off_t>(st.st_size - at, static_cast<off_t>(zeros.size())), at);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) overwritten = false;
            at += n;
        }
        overwritten = ::fdatasync(fd) == 0 && overwritten;
        ::close(fd);
    } else if (errno != ENOENT) {
        overwritten = false;
    }
    ::unlink(file.c_str());
    return overwritten;
}

// One SQLite file, opened per operation so that the data wipe can simply delete it. Rollback
// journal with secure_delete: a removed value is overwritten on disk, not left in free pages.
class FileSecretBackend : public SecretBackend {
public:
    explicit FileSecretBackend(fs::path file) : file_(std::move(file)) {}

    std::optional<std::string> read(const std::string& key) override {
        if (!fs::exists(file_)) return std::nullopt;
        auto c = open();
        sql::Statement s(c, "SELECT value FROM secrets WHERE key = ?");
        s.bind(1, key);
        if (s.step()) return s.text(0);
        return std::nullopt;
    }
    void write(const std::string& key, const std::string& value) override {
        auto c = open();
        sql::Statement s(c, "INSERT INTO secrets (key, value) VALUES (?, ?) ON CONFLICT(key) DO UPDATE SET value = excluded.value");
        s.bind(1, key).bind(2, value).run();
    }
    void erase(const std::string& key) override {
        if (!fs::exists(file_)) return;
        auto c = open();
        sql::Statement s(c, "DELETE FROM secrets WHERE key = ?");
        s.bind(1, key).run();
    }
    // A file that cannot be read (damaged) goes too; its items are not counted.
    std::size_t erase_all() override {
        std::size_t n = 0;
        try {
            n = count();
        } catch (const std::exception&) {
        }
        bool overwritten = true;
        for (const char* suffix : {"", "-journal", "-wal", "-shm"})
            overwritten = overwrite_and_remove(file_.string() + suffix) && overwritten;
        if (fs::exists(file_)) throw std::runtime_error("the secret file could not be removed");
        if (!overwritten) throw std::runtime_error("the secret file was removed, but not all of it could be overwritten first");
        return n;
    }
    std::size_t count() override {
        if (!fs::exists(file_)) return 0;
        auto c = open();
        sql::Statement s(c, "SELECT count(*) FROM secrets");
        s.step();
        return static_cast<std::size_t>(s.integer(0));
    }
    const char* name() const override { return "file"; }

private:
    sql::Connection open() {
        sql::Connection c(file_, 5000);
        c.exec("PRAGMA secure_delete = ON; CREATE TABLE IF NOT EXISTS secrets (key TEXT PRIMARY KEY, value TEXT NOT NULL)");
        return c;
    }
    fs::path file_;
};

// ---- Secret Service ----------------------------------------------------------------------------

constexpr const char* kSecretServiceName = "org.freedesktop.secrets";
// How often a wait for the keyring asks again while the service is on the bus but not usable yet
// (its login collection still being opened).
constexpr guint kKeyringRetryMs = 250;

const SecretSchema* kelvra_schema() {
    static const SecretSchema schema = {
        "ai.kelvra.desktop.Secret",
        SECRET_SCHEMA_NONE,
        {{"store", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"key", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &schema;
}

std::string take_error(GError* error) {
    core::GErrorPtr owned(error);
    return owned && owned->message ? owned->message : "unknown error";
}

// Items carry two attributes: "store" (the data directory, so separate data directories keep
// separate secrets) and "key".
class SecretServiceBackend : public SecretBackend {
public:
    explicit SecretServiceBackend(std::string store) : store_(std::move(store)) {}

    std::optional<std::string> read(const std::string& key) override {
        GError* error = nullptr;
        gchar* value = secret_password_lookup_sync(kelvra_schema(), nullptr, &error, "store", store_.c_str(), "key",
                                                   key.c_str(), nullptr);
        if (error) throw std::runtime_error(take_error(error));
        if (value) {
            std::string out(value);
            secret_password_free(value);
            return out;
        }
        // libsecret answers "nothing" too for an item it could not unlock (no prompt could be
        // shown, or it was dismissed): that item exists, it is only unreadable.
        if (search(key.c_str()).locked > 0) throw std::runtime_error("the keyring holding it is locked");
        return std::nullopt;
    }
    void write(const std::string& key, const std::string& value) override {
        GError* error = nullptr;
        std::string label = "Kelvra: " + key;
        secret_password_store_sync(kelvra_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(), nullptr,
                                   &error, "store", store_.c_str(), "key", key.c_str(), nullptr);
        if (error) throw std::runtime_error(take_error(error));
    }
    void erase(const std::string& key) override {
        GError* error = nullptr;
        secret_password_clear_sync(kelvra_schema(), nullptr, &error, "store", store_.c_str(), "key", key.c_str(), nullptr);
        if (error) throw std::runtime_error(take_error(error));
    }
    std::size_t erase_all() override {
        std::size_t n = count();
        GError* error = nullptr;
        secret_password_clear_sync(kelvra_schema(), nullptr, &error, "store", store_.c_str(), nullptr);
        if (error) throw std::runtime_error(take_error(error));
        return n;
    }
    std::size_t count() override {
        auto found = search(nullptr);
        return found.unlocked + found.locked;
    }
    const char* name() const override { return "secret-service"; }

private:
    struct Found {
        std::size_t unlocked = 0, locked = 0;
    };
    // Asks the service's SearchItems directly: only the number of matching item paths is needed,
    // and building item objects for them (libsecret's search) is slower and leaks in libsecret
    // 0.20. `key`: one key, or every item of this data directory.
    Found search(const char* key) {
        GError* error = nullptr;
        core::GObjectPtr<SecretService> service(secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error));
        if (error) throw std::runtime_error(take_error(error));
        GVariantBuilder attributes;
        g_variant_builder_init(&attributes, G_VARIANT_TYPE("a{ss}"));
        g_variant_builder_add(&attributes, "{ss}", "xdg:schema", kelvra_schema()->name);
        g_variant_builder_add(&attributes, "{ss}", "store", store_.c_str());
        if (key) g_variant_builder_add(&attributes, "{ss}", "key", key);
        core::GVariantPtr reply(g_dbus_proxy_call_sync(G_DBUS_PROXY(service.get()), "SearchItems",
                                                       g_variant_new("(a{ss})", &attributes), G_DBUS_CALL_FLAGS_NONE, -1,
                                                       nullptr, &error));
        service.reset();
        if (error) throw std::runtime_error(take_error(error));
        GVariant* unlocked = nullptr;
        GVariant* locked = nullptr;
        g_variant_get(reply.get(), "(@ao@ao)", &unlocked, &locked);
        const core::GVariantPtr unlocked_paths(unlocked), locked_paths(locked);
        return Found{g_variant_n_children(unlocked), g_variant_n_children(locked)};
    }

    std::string store_;
};

std::string store_id(const fs::path& data_dir) {
    std::error_code ec;
    auto canonical = fs::weakly_canonical(data_dir, ec);
    return (ec ? data_dir : canonical).string();
}

bool has_session_bus() {
    // Without a session bus there is nothing to ask (and GLib would try to auto-launch one).
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    return (bus && *bus) || (runtime && *runtime && fs::exists(fs::path(runtime) / "bus"));
}

// Usable means: a Secret Service answers and it has a default collection to keep items in (a
// keyring started without a login keyring has none, and every write would fail).
std::unique_ptr<SecretBackend> probe(const fs::path& data_dir) {
    GError* error = nullptr;
    core::GObjectPtr<SecretService> service(secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error));
    if (core::GErrorPtr failed{error}) return nullptr;
    core::GObjectPtr<SecretCollection> collection(
        secret_collection_for_alias_sync(service.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error));
    service.reset();
    const core::GErrorPtr ignored(error);  // no default collection: not usable
    if (!collection) return nullptr;
    collection.reset();
    auto backend = std::make_unique<SecretServiceBackend>(store_id(data_dir));
    try {
        backend->count();
    } catch (const std::exception&) {
        return nullptr;
    }
    return backend;
}

// Probes again until the service is usable or `limit` has passed. A watch on the service's bus
// name wakes the wait the moment the keyring takes it; a short timer asks again while it is on
// the bus but not usable yet.
std::unique_ptr<SecretBackend> wait_for_secret_service(const fs::path& data_dir, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The wait's own context, the thread default while it lasts: the watch and the timer belong
    // to it and nothing else this thread runs is dispatched by the loop below.
    const core::GMainContextPtr context(g_main_context_new());
    struct ThreadDefault {
        GMainContext* context;
        explicit ThreadDefault(GMainContext* c) : context(c) { g_main_context_push_thread_default(c); }
        ~ThreadDefault() { g_main_context_pop_thread_default(context); }
    } thread_default(context.get());
    GError* error = nullptr;
    const core::GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
    if (!bus) {
        const core::GErrorPtr ignored(error);  // no session bus to watch
        return nullptr;
    }

    bool owned = false;
    const guint watch = g_bus_watch_name_on_connection(
        bus.get(), kSecretServiceName, G_BUS_NAME_WATCHER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, gpointer flag) { *static_cast<bool*>(flag) = true; },
        [](GDBusConnection*, const gchar*, gpointer flag) { *static_cast<bool*>(flag) = false; }, &owned, nullptr);
    const core::GSourcePtr retry(g_timeout_source_new(kKeyringRetryMs));
    g_source_set_callback(retry.get(), [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr, nullptr);
    g_source_attach(retry.get(), context.get());
    std::unique_ptr<SecretBackend> found;
    while (!found && std::chrono::steady_clock::now() < deadline) {
        g_main_context_iteration(context.get(), TRUE);
        if (owned) found = probe(data_dir);
    }
    g_bus_unwatch_name(watch);
    g_source_destroy(retry.get());
    // Whatever the watch and the timer still had queued runs now, while `owned` exists.
    while (g_main_context_iteration(context.get(), FALSE)) {
    }
    return found;
}

}  // namespace

std::unique_ptr<SecretBackend> make_file_secret_backend(const fs::path& data_dir) {
    return std::make_unique<FileSecretBackend>(data_dir / kSecretFileName);
}

std::unique_ptr<SecretBackend> make_secret_service_backend(const fs::path& data_dir, std::chrono::milliseconds wait) {
    if (!has_session_bus()) return nullptr;
    if (auto backend = probe(data_dir)) return backend;
    if (wait <= std::chrono::milliseconds(0)) return nullptr;
    return wait_for_secret_service(data_dir, wait);
}

}  // namespace kelvra::storage
