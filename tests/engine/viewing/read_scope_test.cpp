// Paths the view asks the engine to read must stay inside the read scope, however they are spelt.
#include <gtest/gtest.h>

#include <fstream>

#include "core/user_error.h"
#include "support/temp_dir.h"
#include "viewing/read_scope.h"

using namespace kelvra;
namespace fs = std::filesystem;

TEST(ReadScope, ResolvesInsideAndRefusesEscapes) {
    test::TempDir tmp;
    auto home = tmp.path() / "home";
    auto outside = tmp.path() / "outside";
    fs::create_directories(home / "docs");
    fs::create_directories(outside);
    std::ofstream(home / "docs" / "in.pdf") << "x";
    std::ofstream(outside / "secret.pdf") << "x";
    fs::create_symlink(outside / "secret.pdf", home / "docs" / "link.pdf");
    fs::create_directory_symlink(outside, home / "escape");
    fs::create_symlink(home / "docs" / "in.pdf", outside / "back-in.pdf");

    viewing::ReadScope scope({home});
    EXPECT_EQ(scope.resolve((home / "docs" / "in.pdf").string()), fs::canonical(home / "docs" / "in.pdf"));
    EXPECT_EQ(scope.resolve((home / "docs" / ".." / "docs" / "in.pdf").string()), fs::canonical(home / "docs" / "in.pdf"));
    // A link from outside into the scope names a file inside it.
    EXPECT_NO_THROW(scope.resolve((outside / "back-in.pdf").string()));

    for (auto p : {outside / "secret.pdf", home / ".." / "outside" / "secret.pdf", home / "docs" / "link.pdf",
                   home / "escape" / "secret.pdf"})
        EXPECT_THROW(scope.resolve(p.string()), UserError) << p;
    // Neither a folder, a missing file nor a relative path is read.
    EXPECT_THROW(scope.resolve((home / "docs").string()), UserError);
    EXPECT_THROW(scope.resolve((home / "missing.pdf").string()), UserError);
    EXPECT_THROW(scope.resolve("docs/in.pdf"), UserError);
    // A sibling whose name starts like the root is not inside it.
    fs::create_directories(tmp.path() / "home2");
    std::ofstream(tmp.path() / "home2" / "x.pdf") << "x";
    EXPECT_THROW(scope.resolve((tmp.path() / "home2" / "x.pdf").string()), UserError);
}
