#pragma once
#include "core/event_bus.h"
#include "storage/kv_store.h"
#include "storage/storage.h"
#include "support/temp_dir.h"

namespace kelvra::test {

// A data directory with local key-value storage and the engine's storage over it, as the engine
// holds them. The secret store is the 0600 file store, never a desktop keyring.
struct StorageFixture {
    TempDir dir;
    core::EventBus events;
    storage::KvStore kv{dir.path() / "local-storage.sqlite"};
    storage::Storage storage{dir.path(), kv, &events, storage::Storage::Options{false}};
};

}  // namespace kelvra::test
