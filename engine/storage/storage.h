#pragma once
#include <filesystem>
#include <memory>

namespace kelvra::core {
class EventBus;
}

namespace kelvra::storage {

class AccountPassphraseSync;
class Databases;
class EncryptionSession;
class ExtractionStore;
class KvStore;
class Passphrases;
class PdfStore;
class SearchIndexStore;
class SecretStore;
class ThumbnailStore;

// Everything the engine keeps on this machine for one data directory: the named databases, the
// secret store, the passphrases and this run's encryption session. Local key-value storage is
// borrowed from its owner.
class Storage {
public:
    struct Options {
        // false: always the 0600 file store (tests, which must not touch a desktop keyring).
        bool platform_secret_store = true;
    };
    Storage(std::filesystem::path data_dir, KvStore& kv, core::EventBus* events, Options options);
    Storage(std::filesystem::path data_dir, KvStore& kv, core::EventBus* events)
        : Storage(std::move(data_dir), kv, events, Options{}) {}
    ~Storage();
    Storage(const Storage&) = delete;
    Storage& operator=(const Storage&) = delete;

    const std::filesystem::path& data_dir() const { return data_dir_; }
    KvStore& kv() { return kv_; }
    SecretStore& secrets() { return *secrets_; }
    Passphrases& passphrases() { return *passphrases_; }
    EncryptionSession& session() { return *session_; }
    Databases& databases() { return *databases_; }
    PdfStore& pdfs() { return *pdfs_; }
    ThumbnailStore& thumbnails() { return *thumbnails_; }
    SearchIndexStore& searchIndex() { return *search_index_; }
    ExtractionStore& extractions() { return *extractions_; }

    // The signed-in account's side of the automatic passphrase; a null account (there is no
    // sign-in yet).
    AccountPassphraseSync& account() { return *account_; }

private:
    std::filesystem::path data_dir_;
    KvStore& kv_;
    std::unique_ptr<SecretStore> secrets_;
    std::unique_ptr<Passphrases> passphrases_;
    std::unique_ptr<EncryptionSession> session_;
    std::unique_ptr<Databases> databases_;
    std::unique_ptr<PdfStore> pdfs_;
    std::unique_ptr<ThumbnailStore> thumbnails_;
    std::unique_ptr<SearchIndexStore> search_index_;
    std::unique_ptr<ExtractionStore> extractions_;
    std::shared_ptr<AccountPassphraseSync> account_;
};

}  // namespace kelvra::storage
