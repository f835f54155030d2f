// Paths the view asks the engine to read must stay inside the read scope, however they are spelt.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>

#include "core/user_error.h"
#include "support/temp_dir.h"
#include "viewing/read_scope.h"

using namespace kelvra;
namespace fs = std::filesystem;

namespace {
std::string error_of(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const UserError& e) {
        return e.what();
    }
    return "(no error)";
}
}  // namespace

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

// The page must not learn what exists outside the scope: a file that is there and one that is
// not get the same answer, inside the scope or out.
TEST(ReadScope, AbsentAndNotPermittedReadTheSame) {
    test::TempDir tmp;
    auto home = tmp.path() / "home";
    fs::create_directories(home);
    std::ofstream(tmp.path() / "exists.pdf") << "x";
    viewing::ReadScope scope({home});
    const std::string outside_present = error_of([&] { scope.read((tmp.path() / "exists.pdf").string(), 100); });
    EXPECT_EQ(outside_present, "The file cannot be read");
    for (auto p : {tmp.path() / "absent.pdf", home / "absent.pdf", home})
        EXPECT_EQ(error_of([&] { scope.read(p.string(), 100); }), outside_present) << p;
}

TEST(ReadScope, ReadsTheResolvedFileUpToALimit) {
    test::TempDir tmp;
    auto home = tmp.path() / "home";
    fs::create_directories(home);
    const std::string content = "%PDF-1.7\n" + std::string((1 << 20) - 9, 'x');  // exactly 1 MiB
    std::ofstream(home / "in.pdf", std::ios::binary) << content;
    viewing::ReadScope scope({home});
    auto bytes = scope.read((home / "in.pdf").string(), 1 << 20);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), content);
    // The size is checked before reading, with the text the upload check gives.
    EXPECT_EQ(error_of([&] { scope.read((home / "in.pdf").string(), (1 << 20) - 1); }), "File size must not exceed 1MB");

    // A FIFO is not read (and opening it does not wait for a writer).
    ASSERT_EQ(mkfifo((home / "pipe.pdf").c_str(), 0600), 0);
    EXPECT_EQ(error_of([&] { scope.read((home / "pipe.pdf").string(), 100); }), "The file cannot be read");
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
