// Commands that only read (`kelvra storage`, `annotations list`, `text`) run as a user runs them:
// they never make an automatic passphrase, and refuse when the recorded secret home is out of
// reach. No session bus, so no keyring answers.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "cli/run_kelvra.h"
#include "storage/kv_store.h"
#include "support/pdf_builder.h"

using namespace kelvra;
namespace fs = std::filesystem;
using test::file_text;
using test::run_kelvra;

namespace {

struct Folder : test::CliFolder {
    fs::path pdf = root.path() / "hello.pdf";
    Folder() { test::write_file(pdf, test::hello_pdf()); }
};

const char* const kReadOnly[] = {"storage", "storage --json", "annotations list {pdf}", "annotations list {pdf} --json",
                                 "text {pdf}"};

std::string with_pdf(std::string args, const fs::path& pdf) {
    if (auto at = args.find("{pdf}"); at != std::string::npos) args.replace(at, 5, "'" + pdf.string() + "'");
    return args;
}

}  // namespace

TEST(ReadOnlyCommands, NeverMakeAnAutomaticPassphrase) {
    Folder f;
    for (const char* args : kReadOnly) {
        auto o = run_kelvra(f.data, with_pdf(args, f.pdf));
        EXPECT_EQ(o.status, 0) << args << ": " << o.err;
    }
    EXPECT_FALSE(fs::exists(f.data / "secrets.sqlite"));
    EXPECT_FALSE(fs::exists(f.data / "secret-home"));
    storage::KvStore kv(f.data / "local-storage.sqlite");
    EXPECT_FALSE(kv.get("kelvra-auto-passphrase"));
}

// A desktop run recorded the keyring; this terminal has no session bus.
TEST(ReadOnlyCommands, RefuseWhenTheRecordedKeyringIsOutOfReach) {
    Folder f;
    std::ofstream(f.data / "secret-home") << "secret-service\n";
    auto o = run_kelvra(f.data, with_pdf("annotations list {pdf}", f.pdf));
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("desktop keyring"), std::string::npos) << o.err;
    EXPECT_EQ(o.out, "");
    EXPECT_FALSE(fs::exists(f.data / "secrets.sqlite"));
    EXPECT_EQ(file_text(f.data / "secret-home"), "secret-service\n");
}
