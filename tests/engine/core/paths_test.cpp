// The data directory: where it comes from, and never a folder other users share.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/paths.h"
#include "core/user_error.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

using namespace kelvra;
namespace fs = std::filesystem;

TEST(DataDir, ComesFromTheEnvironmentAndIsNeverASharedFolder) {
    test::TempDir t;
    struct Case {
        const char* kelvra;
        const char* xdg;
        const char* home;
        fs::path expected;  // empty: refused
    };
    // The variables that are not empty are built on this root, so the folders chosen by the
    // accepted rows lie under the temporary directory.
    const std::string root = t.path().string();
    const Case cases[] = {
        {"k", "x", "h", t.path() / "k"},
        {nullptr, "x", "h", t.path() / "x" / "kelvra"},
        {"", "", "h", t.path() / "h" / ".local" / "share" / "kelvra"},
        // Without a home there is no private parent; /tmp is shared by every user.
        {nullptr, nullptr, nullptr, {}},
        {"", "", "", {}},
    };
    for (const auto& c : cases) {
        test::ScopedEnv env;
        // Null unsets the variable, "" sets it to nothing, and "x" becomes root + "/x", so the
        // rows can tell unset from empty.
        auto put = [&](const char* name, const char* value) {
            if (value) {
                env.set(name, *value ? root + "/" + value : std::string());
            } else {
                env.unset(name);
            }
        };
        // All three are set or unset in every row; otherwise a value from the machine running the
        // test could decide the result.
        put("KELVRA_DATA_DIR", c.kelvra);
        put("XDG_DATA_HOME", c.xdg);
        put("HOME", c.home);
        SCOPED_TRACE(c.expected.string());
        if (c.expected.empty()) {
            try {
                auto dir = core::data_dir();
                ADD_FAILURE() << "chose " << dir;
            } catch (const UserError& e) {
                // The message has to name HOME, so that the user learns which variable to set.
                EXPECT_NE(std::string(e.what()).find("HOME"), std::string::npos) << e.what();
            }
            continue;
        }
        auto dir = core::data_dir();
        EXPECT_EQ(dir, c.expected);
        // The folder must exist after the call, not merely be named by it.
        struct stat st {};
        ASSERT_EQ(stat(dir.c_str(), &st), 0);
        // The mask drops the file type bits; 0700 leaves group and others no access.
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
}
