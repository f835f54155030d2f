#pragma once
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace kelvra::storage {

class KvStore;

// Where the secret store keeps its values at rest.
class SecretBackend {
public:
    virtual ~SecretBackend() = default;
    virtual std::optional<std::string> read(const std::string& key) = 0;
    virtual void write(const std::string& key, const std::string& value) = 0;
    virtual void erase(const std::string& key) = 0;
    // Removes every item; returns how many there were.
    virtual std::size_t eraseAll() = 0;
    virtual std::size_t count() = 0;
    virtual const char* name() const = 0;
};

// The platform credential store (Secret Service over D-Bus, through libsecret) when one answers;
// otherwise a file store created 0600 in `data_dir`, announced by one warning line per process.
// Items are tied to `data_dir`, so two data directories never share or wipe each other's secrets.
std::unique_ptr<SecretBackend> makePlatformSecretBackend(const std::filesystem::path& data_dir);
// The Secret Service backend alone; nullptr when no Secret Service answers.
std::unique_ptr<SecretBackend> makeSecretServiceBackend(const std::filesystem::path& data_dir);
// The file store alone ("secrets.sqlite" in `data_dir`).
std::unique_ptr<SecretBackend> makeFileSecretBackend(const std::filesystem::path& data_dir);

// Keys of the secret store.
inline constexpr const char* kAutoPassphraseKey = "kelvra-auto-passphrase";
inline constexpr const char* kVeniceApiKey = "venice_api_key";
inline constexpr const char* kVeniceApiKeyLegacy = "venice-api-key";

// Small key/value store for secrets (ASCII text). Values are never logged. Installations that
// kept a value in local key-value storage (plain or scrambled) have it moved into the backend on
// first read.
class SecretStore {
public:
    SecretStore(KvStore& kv, std::unique_ptr<SecretBackend> backend);
    ~SecretStore();

    // An empty value removes the key.
    void set(const std::string& key, const std::string& value);
    // The value, or "" when absent. Never fails: a credential store that cannot be read is logged
    // and the local copy (if any) is returned.
    std::string get(const std::string& key);
    void remove(const std::string& key);
    bool has(const std::string& key) { return !get(key).empty(); }
    // "venice_api_key", else "venice-api-key", else "".
    std::string getVeniceApiKey();

    // Removes every item from the backend (the data wipe); returns how many there were.
    std::size_t clearAll();
    std::size_t count();
    const char* backendName() const;

private:
    KvStore& kv_;
    std::unique_ptr<SecretBackend> backend_;
    std::mutex mutex_;
};

// Scrambled form of older installations: Base64("kelvra_v1_" + value), characters reversed,
// Base64 again. `unscramble` returns a text that fails to decode or lacks the prefix unchanged.
std::string scramble(const std::string& value);
std::string unscramble(const std::string& stored);

std::string base64Encode(const std::string& bytes);
// Forgiving like the browser's decoder (padding optional, ASCII white space ignored); nullopt when
// the text is not Base64.
std::optional<std::string> base64Decode(const std::string& text);

}  // namespace kelvra::storage
