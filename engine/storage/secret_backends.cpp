// The two homes of the secret store: the Secret Service (libsecret) and, where none answers, a
// 0600 file in the data directory.
#include <libsecret/secret.h>

#include <mutex>

#include "core/log.h"
#include "storage/secret_store.h"
#include "storage/sqlite_util.h"

namespace kelvra::storage {

namespace fs = std::filesystem;

namespace {

// ---- file store --------------------------------------------------------------------------------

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
    std::size_t eraseAll() override {
        std::size_t n = fs::exists(file_) ? count() : 0;
        sql::removeDatabaseFiles(file_);
        if (fs::exists(file_)) throw std::runtime_error("the secret file could not be removed");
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

const SecretSchema* kelvra_schema() {
    static const SecretSchema schema = {
        "ai.kelvra.desktop.Secret",
        SECRET_SCHEMA_NONE,
        {{"store", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"key", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &schema;
}

std::string take_error(GError* error) {
    std::string msg = error && error->message ? error->message : "unknown error";
    if (error) g_error_free(error);
    return msg;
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
        if (!value) return std::nullopt;
        std::string out(value);
        secret_password_free(value);
        return out;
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
    std::size_t eraseAll() override {
        std::size_t n = count();
        GError* error = nullptr;
        secret_password_clear_sync(kelvra_schema(), nullptr, &error, "store", store_.c_str(), nullptr);
        if (error) throw std::runtime_error(take_error(error));
        return n;
    }
    // Asks the service's SearchItems directly: only the number of matching item paths is needed,
    // and building item objects for them (libsecret's search) is slower and leaks in libsecret
    // 0.20.
    std::size_t count() override {
        GError* error = nullptr;
        SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
        if (error) throw std::runtime_error(take_error(error));
        GVariantBuilder attributes;
        g_variant_builder_init(&attributes, G_VARIANT_TYPE("a{ss}"));
        g_variant_builder_add(&attributes, "{ss}", "xdg:schema", kelvra_schema()->name);
        g_variant_builder_add(&attributes, "{ss}", "store", store_.c_str());
        GVariant* reply = g_dbus_proxy_call_sync(G_DBUS_PROXY(service), "SearchItems", g_variant_new("(a{ss})", &attributes),
                                                 G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
        g_object_unref(service);
        if (error) throw std::runtime_error(take_error(error));
        GVariant* unlocked = nullptr;
        GVariant* locked = nullptr;
        g_variant_get(reply, "(@ao@ao)", &unlocked, &locked);
        std::size_t n = g_variant_n_children(unlocked) + g_variant_n_children(locked);
        g_variant_unref(unlocked);
        g_variant_unref(locked);
        g_variant_unref(reply);
        return n;
    }
    const char* name() const override { return "secret-service"; }

private:
    std::string store_;
};

std::string store_id(const fs::path& data_dir) {
    std::error_code ec;
    auto canonical = fs::weakly_canonical(data_dir, ec);
    return (ec ? data_dir : canonical).string();
}

}  // namespace

std::unique_ptr<SecretBackend> makeFileSecretBackend(const fs::path& data_dir) {
    return std::make_unique<FileSecretBackend>(data_dir / "secrets.sqlite");
}

std::unique_ptr<SecretBackend> makeSecretServiceBackend(const fs::path& data_dir) {
    // Without a session bus there is nothing to ask (and GLib would try to auto-launch one).
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    bool has_bus = (bus && *bus) || (runtime && *runtime && fs::exists(fs::path(runtime) / "bus"));
    if (!has_bus) return nullptr;
    // Usable means: a Secret Service answers and it has a default collection to keep items in
    // (a keyring started without a login keyring has none, and every write would fail).
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    if (error) {
        g_error_free(error);
        return nullptr;
    }
    SecretCollection* collection =
        secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
    g_object_unref(service);
    if (error) g_error_free(error);
    if (!collection) return nullptr;
    g_object_unref(collection);
    auto backend = std::make_unique<SecretServiceBackend>(store_id(data_dir));
    try {
        backend->count();
    } catch (const std::exception&) {
        return nullptr;
    }
    return backend;
}

std::unique_ptr<SecretBackend> makePlatformSecretBackend(const fs::path& data_dir) {
    if (auto service = makeSecretServiceBackend(data_dir)) return service;
    static std::once_flag warned;
    std::call_once(warned, [&] {
        core::log_warn("secrets", "no Secret Service available; secrets are kept in " +
                                      (data_dir / "secrets.sqlite").string() + " (readable only by you)");
    });
    return makeFileSecretBackend(data_dir);
}

}  // namespace kelvra::storage
