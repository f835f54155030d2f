// Every file the storage layer creates is 0600, however many threads open databases at once and
// whatever the process umask is meanwhile (it is process-wide: other code sets it and creates
// files with it).
#include <gtest/gtest.h>

#include "storage/kv_store.h"
#include "storage/secret_store.h"
#include "storage/sqlite_util.h"
#include "support/private_files.h"
#include "support/temp_dir.h"

using namespace kelvra;
using namespace kelvra::storage;
namespace fs = std::filesystem;

TEST(FileModes, DatabasesOpenedOnManyThreadsArePrivateWhateverTheUmask) {
    struct Case {
        const char* what;
        std::function<void(const fs::path&, const std::function<void()>&)> open_and_write;
    };
    const Case cases[] = {
        {"named database",
         [](const fs::path& file, const std::function<void()>& check) {
             sql::Connection c(file, 5000);
             c.exec("PRAGMA journal_mode=WAL; CREATE TABLE t (x); INSERT INTO t VALUES (1)");
             check();
         }},
        {"local key-value storage",
         [](const fs::path& file, const std::function<void()>& check) {
             KvStore kv(file);
             kv.set("k", "v");
             check();
         }},
        {"secret file",
         [](const fs::path& file, const std::function<void()>& check) {
             fs::create_directory(file);  // the secret file lives in a data folder of its own
             make_file_secret_backend(file)->write(kAutoPassphraseKey, "value");
             check();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        auto wrong = test::files_not_private_under_concurrent_opens(dir.path(), c.open_and_write);
        EXPECT_TRUE(wrong.empty()) << wrong.size() << " problems, first: " << wrong.front();
    }
}
