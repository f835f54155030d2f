#include "storage/passphrases.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "core/log.h"
#include "storage/file_lock.h"
#include "storage/kv_store.h"
#include "storage/secret_store.h"
#include "storage/uuid.h"

namespace kelvra::storage {

namespace {

// The stored salt: its Base64, ".", and the Base64 of a tag that ties it to its passphrase (the
// first 16 bytes of HMAC-SHA-256 keyed with the passphrase over the salt). The tag lives only beside
// the passphrase itself, so it tells nothing the secret store does not already hold.
std::string salt_tag(const std::string& passphrase, const Salt& salt) {
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (!HMAC(EVP_sha256(), passphrase.data(), static_cast<int>(passphrase.size()), salt.data(), salt.size(), mac, &len))
        throw std::runtime_error("salt tag failed");
    return base64_encode(std::string(reinterpret_cast<const char*>(mac), 16));
}

std::string stored_salt(const std::string& passphrase, const Salt& salt) {
    return base64_encode(std::string(salt.begin(), salt.end())) + "." + salt_tag(passphrase, salt);
}

// The salt `stored` holds when it belongs to `passphrase`.
std::optional<Salt> salt_of(const std::string& stored, const std::string& passphrase) {
    auto dot = stored.find('.');
    if (dot == std::string::npos) return std::nullopt;
    auto bytes = base64_decode(stored.substr(0, dot));
    if (!bytes || bytes->size() != Salt{}.size()) return std::nullopt;
    Salt salt{};
    std::copy(bytes->begin(), bytes->end(), salt.begin());
    if (stored.substr(dot + 1) != salt_tag(passphrase, salt)) return std::nullopt;
    return salt;
}

}  // namespace

Passphrases::Passphrases(SecretStore& secrets, KvStore& kv, std::filesystem::path lock_file)
    : secrets_(secrets), kv_(kv), lock_file_(std::move(lock_file)) {}

std::string Passphrases::new_auto_passphrase() { return random_uuid_v4() + "-" + random_uuid_v4(); }

std::string Passphrases::getOrCreateAutoPassphrase() {
    // Reading migrates a value from an older installation into the secret store, so the value
    // found is already in the current form; it is not written again on every call.
    if (auto existing = secrets_.get(kAutoPassphraseKey); !existing.empty()) return existing;
    std::lock_guard guard(mutex_);
    FileLock lock(lock_file_);
    if (auto existing = secrets_.get(kAutoPassphraseKey); !existing.empty()) return existing;
    auto created = new_auto_passphrase();
    secrets_.set(kAutoPassphraseKey, created);
    return created;
}

SealingPassphrase Passphrases::auto_sealing() {
    auto passphrase = getOrCreateAutoPassphrase();
    std::lock_guard guard(mutex_);
    if (sealing_ && sealing_->passphrase == passphrase) return *sealing_;
    auto salt = salt_of(secrets_.get(kAutoPassphraseSaltKey), passphrase);
    if (!salt) {
        FileLock lock(lock_file_);  // two processes settle on one salt
        salt = salt_of(secrets_.get(kAutoPassphraseSaltKey), passphrase);
        if (!salt) {
            auto made = SealingPassphrase::with_new_salt(passphrase);
            secrets_.set(kAutoPassphraseSaltKey, stored_salt(passphrase, made.salt));
            salt = made.salt;
        }
    }
    sealing_.emplace(std::move(passphrase), *salt);
    return *sealing_;
}

std::optional<std::string> Passphrases::peekAutoPassphrase() {
    auto v = secrets_.get(kAutoPassphraseKey);
    if (v.empty()) return std::nullopt;
    return v;
}

std::string Passphrases::auto_passphrase_for_reading() {
    try {
        return peekAutoPassphrase().value_or("");
    } catch (const SecretsUnavailable& e) {
        core::log_warn("passphrase", e.what());
        return {};
    }
}

bool Passphrases::hasCustomPassphrase() { return kv_.get(kCustomPassphraseFlag) == std::optional<std::string>("true"); }

void Passphrases::setHasCustomPassphrase(bool on) {
    if (on) {
        kv_.set(kCustomPassphraseFlag, "true");
    } else {
        kv_.remove(kCustomPassphraseFlag);
    }
}

Passphrases::Initial Passphrases::getInitialPassphrase() {
    if (hasCustomPassphrase()) return {"", false};
    return {getOrCreateAutoPassphrase(), true};
}

void Passphrases::reconcileAutoPassphrase(const nlohmann::json& userMetadata, AccountPassphraseSync& account) {
    std::optional<std::string> remote;
    if (userMetadata.is_object()) {
        auto it = userMetadata.find("auto_passphrase");
        if (it != userMetadata.end() && it->is_string() && !it->get_ref<const std::string&>().empty())
            remote = it->get<std::string>();
    }
    auto local = peekAutoPassphrase();
    if (remote && (!local || *local != *remote)) {
        std::lock_guard guard(mutex_);
        FileLock lock(lock_file_);
        secrets_.set(kAutoPassphraseKey, *remote);
    } else if (!remote && local) {
        pushAutoPassphraseToAccount(account);
    }
}

void Passphrases::pushAutoPassphraseToAccount(AccountPassphraseSync& account) {
    auto local = peekAutoPassphrase();
    if (!local) return;
    try {
        account.update_auto_passphrase(*local);
    } catch (const std::exception& e) {
        core::log_line(std::string("[passphrase] Failed to sync passphrase to remote: ") + e.what());
    }
}

}  // namespace kelvra::storage
