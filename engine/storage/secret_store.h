#pragma once
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/user_error.h"

namespace kelvra::storage {

class KvStore;

// The secret store cannot be used now: its home cannot be read, is out of reach, or is not known.
// The text tells the user why and what to do; nothing was changed.
class SecretsUnavailable : public UserError {
public:
    using UserError::UserError;
};

// "Kelvra cannot read its keys from <the home named by `backend_name`> (<detail>). ..."
std::string cannot_read_secrets_message(const std::string& backend_name, const std::string& detail);

// Where the secret store keeps its values at rest.
class SecretBackend {
public:
    virtual ~SecretBackend() = default;
    // nullopt: the key is absent. Throws when the home cannot be read: "unreadable" is never
    // reported as "absent".
    virtual std::optional<std::string> read(const std::string& key) = 0;
    virtual void write(const std::string& key, const std::string& value) = 0;
    virtual void erase(const std::string& key) = 0;
    // Removes every item; returns how many there were.
    virtual std::size_t erase_all() = 0;
    virtual std::size_t count() = 0;
    // "secret-service" or "file" (the home in use).
    virtual const char* name() const = 0;
};

// The data folder's recorded secret home (secret_home.h): the desktop keyring (Secret Service
// over D-Bus, through libsecret) or a file store created 0600 in `data_dir`. Items are tied to
// `data_dir`, so two data directories never share or wipe each other's secrets. count() and
// erase_all() cover both homes and erase_all() also forgets the record.
std::unique_ptr<SecretBackend> make_platform_secret_backend(const std::filesystem::path& data_dir);
// The Secret Service backend alone; nullptr when no Secret Service answers. With a `wait`, a
// service that is not on the bus (or not ready) yet is waited for that long.
std::unique_ptr<SecretBackend> make_secret_service_backend(const std::filesystem::path& data_dir,
                                                        std::chrono::milliseconds wait = {});
// The file store alone ("secrets.sqlite" in `data_dir`). Its erase_all() overwrites the file
// before unlinking it.
std::unique_ptr<SecretBackend> make_file_secret_backend(const std::filesystem::path& data_dir);

// Keys of the secret store.
inline constexpr const char* kAutoPassphraseKey = "kelvra-auto-passphrase";
inline constexpr const char* kVeniceApiKey = "venice_api_key";
inline constexpr const char* kVeniceApiKeyLegacy = "venice-api-key";
// The salt new envelopes under the automatic passphrase share, with the passphrase it belongs to
// (Passphrases::auto_sealing).
inline constexpr const char* kAutoPassphraseSaltKey = "kelvra-auto-passphrase-salt";
inline constexpr const char* kSecretKeys[] = {kAutoPassphraseKey, kAutoPassphraseSaltKey, kVeniceApiKey,
                                              kVeniceApiKeyLegacy};

// Small key/value store for secrets (ASCII text). Values are never logged. Installations that
// kept a value in local key-value storage (plain or scrambled) have it moved into the backend on
// first read.
class SecretStore {
public:
    SecretStore(KvStore& kv, std::unique_ptr<SecretBackend> backend);
    ~SecretStore();

    // An empty value removes the key.
    void set(const std::string& key, const std::string& value);
    // The value, or "" when absent. Throws SecretsUnavailable when the home cannot be read and
    // local storage holds no copy from an older installation: an unreadable home is not an empty
    // one, and a caller that took it for one would make a new automatic passphrase over the old.
    std::string get(const std::string& key);
    void remove(const std::string& key);
    bool has(const std::string& key) { return !get(key).empty(); }
    // "venice_api_key", else "venice-api-key", else "".
    std::string getVeniceApiKey();

    // Removes every item from the backend (the data wipe); returns how many there were.
    std::size_t clearAll();
    std::size_t count();
    // The home in use ("secret-service", "file"), "undecided" before the first use.
    const char* backend_name() const;

private:
    KvStore& kv_;
    std::unique_ptr<SecretBackend> backend_;
    std::mutex mutex_;
};

// Scrambled form of older installations: Base64("kelvra_v1_" + value), characters reversed,
// Base64 again. `unscramble` returns a text that fails to decode or lacks the prefix unchanged.
std::string scramble(const std::string& value);
std::string unscramble(const std::string& stored);

std::string base64_encode(const std::string& bytes);
// Forgiving like the browser's decoder (padding optional, ASCII white space ignored); nullopt when
// the text is not Base64.
std::optional<std::string> base64_decode(const std::string& text);

}  // namespace kelvra::storage
