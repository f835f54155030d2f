#include "storage/passphrases.h"

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "core/log.h"
#include "storage/file_lock.h"
#include "storage/kv_store.h"
#include "storage/secret_store.h"
#include "storage/uuid.h"

namespace kelvra::storage {

Passphrases::Passphrases(SecretStore& secrets, KvStore& kv, std::filesystem::path lock_file)
    : secrets_(secrets), kv_(kv), lock_file_(std::move(lock_file)) {}

std::string Passphrases::newAutoPassphrase() { return randomUuidV4() + "-" + randomUuidV4(); }

std::string Passphrases::getOrCreateAutoPassphrase() {
    // Reading migrates a value from an older installation into the secret store, so the value
    // found is already in the current form; it is not written again on every call.
    if (auto existing = secrets_.get(kAutoPassphraseKey); !existing.empty()) return existing;
    std::lock_guard guard(mutex_);
    FileLock lock(lock_file_);
    if (auto existing = secrets_.get(kAutoPassphraseKey); !existing.empty()) return existing;
    auto created = newAutoPassphrase();
    secrets_.set(kAutoPassphraseKey, created);
    return created;
}

std::optional<std::string> Passphrases::peekAutoPassphrase() {
    auto v = secrets_.get(kAutoPassphraseKey);
    if (v.empty()) return std::nullopt;
    return v;
}

std::string Passphrases::autoPassphraseForReading() {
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
        account.updateAutoPassphrase(*local);
    } catch (const std::exception& e) {
        core::log_line(std::string("[passphrase] Failed to sync passphrase to remote: ") + e.what());
    }
}

}  // namespace kelvra::storage
