/*
 * Builds the storage objects of one data folder, each from the ones it needs, so the order is
 * fixed: secrets, then passphrases, then the session; databases before the stores on top of them.
 * Members are destroyed in reverse order of declaration, so the users go before what they use. The
 * key-value store is only borrowed and must outlive this object.
 */
#include "storage/storage.h"

#include "storage/databases.h"
#include "storage/encryption_session.h"
#include "storage/extraction_store.h"
#include "storage/kv_store.h"
#include "storage/passphrases.h"
#include "storage/pdf_store.h"
#include "storage/search_index_store.h"
#include "storage/secret_store.h"
#include "storage/thumbnail_store.h"

namespace kelvra::storage {

Storage::Storage(std::filesystem::path data_dir, KvStore& kv, core::EventBus* events, Options options)
    : data_dir_(std::move(data_dir)), kv_(kv) {
    secrets_ = std::make_unique<SecretStore>(
        kv_, options.platform_secret_store ? make_platform_secret_backend(data_dir_) : make_file_secret_backend(data_dir_));
    passphrases_ = std::make_unique<Passphrases>(*secrets_, kv_, data_dir_ / "secrets.lock");
    session_ = std::make_unique<EncryptionSession>(*passphrases_);
    databases_ = std::make_unique<Databases>(data_dir_, events);
    pdfs_ = std::make_unique<PdfStore>(*databases_, *passphrases_);
    thumbnails_ = std::make_unique<ThumbnailStore>(*databases_);
    search_index_ = std::make_unique<SearchIndexStore>(*databases_);
    extractions_ = std::make_unique<ExtractionStore>(*databases_);
    account_ = std::make_shared<NoAccount>();
}

// Defined here because unique_ptr needs the complete member types to delete them, and the header
// only declares them.
Storage::~Storage() = default;

}  // namespace kelvra::storage
