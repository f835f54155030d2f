// Local key-value storage: a file that cannot be read is an error, never an absent key (a flag read
// as absent would, for one, take the user out of custom-passphrase mode).
#include "storage/kv_store.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>

#include "support/temp_dir.h"

using namespace kelvra;
using kelvra::storage::KvStore;

TEST(KvStore, ADamagedFileIsAnErrorNotAnAbsentKey) {
    test::TempDir dir;
    const auto file = dir.path() / "local-storage.sqlite";
    {
        KvStore kv(file);
        kv.set("kelvra-has-custom-passphrase", "true");
        EXPECT_EQ(kv.get("kelvra-has-custom-passphrase"), "true");
    }
    // Every page after the first (the schema): the table and its key index.
    {
        std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(0, std::ios::end);
        const auto size = static_cast<std::size_t>(f.tellp());
        ASSERT_GT(size, 4096u);
        f.seekp(4096);
        f << std::string(size - 4096, '\xff');
    }
    KvStore kv(file);
    const std::pair<const char*, std::function<void()>> reads[] = {
        {"get", [&] { (void)kv.get("kelvra-has-custom-passphrase"); }},
        {"all", [&] { (void)kv.all(); }},
        {"count", [&] { (void)kv.count(); }},
    };
    for (const auto& [name, read] : reads) EXPECT_THROW(read(), std::runtime_error) << name;
}
