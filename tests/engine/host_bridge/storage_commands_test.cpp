// The storage and encryption commands as the view calls them.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "storage/kv_store.h"
#include "support/router_calls.h"

using namespace kelvra;
using namespace kelvra::host_bridge;
using nlohmann::json;

namespace {

// The tests share no state of their own and work through the fixture's engine, changing a setting
// by command and then reading it back by another command or straight from `engine.kv()`.
class StorageCommandsTest : public test::RoutedEngineTest {};

}  // namespace

TEST_F(StorageCommandsTest, EncryptionStripFlowNeverHandsOutThePassphrase) {
    auto s = command("encryption.state");
    EXPECT_EQ(s["mode"], "auto");
    EXPECT_EQ(s["passphraseLength"], 73);
    // The whole reply is searched, so a hyphenated passphrase would be caught in whatever field it
    // appeared.
    EXPECT_EQ(s.dump().find('-'), std::string::npos);  // no UUIDs in the answer

    // Switching to custom mode leaves the length at 0 until a passphrase is accepted. The five
    // characters of "short" are refused through `error` in an ordinary reply.
    EXPECT_EQ(command("encryption.useCustom")["passphraseLength"], 0);
    s = command("encryption.setCustomPassphrase", {{"passphrase", "short"}});
    EXPECT_EQ(s["error"], "Password must be at least 8 characters long");
    s = command("encryption.setCustomPassphrase", {{"passphrase", "Longer-pass-1"}});
    EXPECT_EQ(s["mode"], "custom");
    EXPECT_TRUE(s["error"].is_null());
    EXPECT_EQ(engine.kv().get("kelvra-has-custom-passphrase"), "true");
    EXPECT_EQ(command("encryption.useAuto")["mode"], "auto");
    // Going back to automatic removes the key instead of storing "false".
    EXPECT_FALSE(engine.kv().get("kelvra-has-custom-passphrase"));
    // Eight characters meet the minimum length, yet lower-case letters alone do not pass.
    EXPECT_EQ(command("encryption.validatePassword", {{"password", "abcdefgh"}})["isValid"], false);
}

TEST_F(StorageCommandsTest, QuotasSummaryAndWipe) {
    auto q = command("storage.quotas");
    EXPECT_EQ(q["documents"], json::array());
    // 1000 * 1048576 bytes, the 1000 MB named in the warning below. A 950 MB upload into the empty
    // store would fill 95% of it.
    EXPECT_EQ(q["total"]["limit"], 1048576000);
    EXPECT_EQ(command("storage.checkUpload", {{"size", 950 * 1048576}})["warningMessage"],
              "You're approaching 1000 MB of storage. Consider removing old documents.");
    EXPECT_EQ(command("storage.dataSummary"), (json{{"totalAnnotations", 0}, {"cachedDocuments", 0}}));

    bool web_cleared = false;
    engine.clear_web_data = [&] { web_cleared = true; };
    // Stored first so that the empty `kv.getAll` after the wipe proves a removal.
    command("kv.set", {{"key", "kelvra_theme"}, {"value", "dark"}});
    auto w = command("storage.wipe");
    EXPECT_EQ(w["success"], true) << w.dump();
    EXPECT_TRUE(web_cleared);
    EXPECT_EQ(w["metric"]["name"], "data_wipe_duration");
    EXPECT_EQ(command("kv.getAll"), json::object());
    // A value of the wrong type is reported as if the argument were absent.
    EXPECT_EQ(command("storage.deleteDocument", {{"fileHash", 5}}, 422)["error"], "Missing argument: fileHash");
}
