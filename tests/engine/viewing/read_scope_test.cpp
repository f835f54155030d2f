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

// A file the user handed over is readable wherever it is; the grant covers that one file only.
TEST(ReadScope, AGrantedFileOutsideTheRootsIsReadAndNothingElseWithIt) {
    test::TempDir tmp;
    auto home = tmp.path() / "home";
    auto srv = tmp.path() / "srv";
    fs::create_directories(home);
    fs::create_directories(srv / "sub");
    for (auto name : {"report.pdf", "other.pdf", "secret.pdf"}) std::ofstream(srv / name) << "x";
    fs::create_symlink(srv / "report.pdf", srv / "handed.pdf");

    viewing::ReadScope scope({home});
    scope.grant_file((srv / "handed.pdf").string());  // through a link: the file it names
    for (auto p : {srv / "sub" / ".." / "handed.pdf", srv / "report.pdf"}) {
        EXPECT_NO_THROW(scope.resolve(p.string())) << p;
        EXPECT_EQ(scope.resolve(p.string()), fs::canonical(srv / "report.pdf"));
    }
    EXPECT_THROW(scope.resolve((srv / "other.pdf").string()), UserError);

    // Swapping the granted name for a link elsewhere leads to a file never granted.
    fs::remove(srv / "handed.pdf");
    fs::create_symlink(srv / "secret.pdf", srv / "handed.pdf");
    EXPECT_THROW(scope.resolve((srv / "handed.pdf").string()), UserError);

    // Folders, missing files and relative paths grant nothing.
    for (auto p : {srv.string(), (srv / "sub").string(), (srv / "later.pdf").string(), std::string("srv/other.pdf")})
        scope.grant_file(p);
    std::ofstream(srv / "later.pdf") << "x";
    for (auto p : {srv / "sub", srv / "later.pdf", srv / "other.pdf"}) EXPECT_THROW(scope.resolve(p.string()), UserError) << p;
}
