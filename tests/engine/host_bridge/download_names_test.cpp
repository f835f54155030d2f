// Names the desktop host gives the page's downloads in the download folder.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "host_bridge/download_names.h"
#include "support/temp_dir.h"

using namespace kelvra;

// Checks the way from a suggested name to a saved file: the name is reduced to a plain file name,
// numbered if that name is taken, and then written without replacing anything. Each test of the
// last two steps works in its own temporary folder, filled with the files and links that stand in
// the way. A separate table checks which addresses yield the id of an engine blob.
TEST(DownloadNames, SuggestedNamesBecomePlainFileNames) {
    // Both kinds of slash separate folders and only the last part is kept. Leading dots, outer
    // spaces and control characters go: " . x.pdf " becomes "x.pdf". When nothing remains, as for
    // "dir/", the name is "download".
    const struct {
        std::string suggested, expected;
    } cases[] = {
        {"report.pdf", "report.pdf"},
        {"../evil.pdf", "evil.pdf"},
        {"/etc/passwd", "passwd"},
        {"..\\..\\win.pdf", "win.pdf"},
        {".hidden", "hidden"},
        {"...pdf", "pdf"},
        {" . x.pdf ", "x.pdf"},
        {"a\nb\x7f.pdf", "ab.pdf"},
        {"Rapport été.pdf", "Rapport été.pdf"},
        {"", "download"},
        {"..", "download"},
        {"dir/", "download"},
    };
    for (const auto& c : cases) EXPECT_EQ(host_bridge::download_file_name(c.suggested), c.expected) << c.suggested;
}

TEST(DownloadNames, FreePathNeverReusesAnExistingName) {
    test::TempDir dir;
    auto touch = [&](const std::string& name) { std::ofstream(dir.path() / name) << "x"; };
    touch("taken.pdf");
    touch("twice.pdf");
    touch("twice (1).pdf");
    touch("README");
    // The target does not exist, so a check that follows links would call this name free.
    std::filesystem::create_symlink(dir.path() / "nowhere", dir.path() / "link.pdf");

    // The number goes before the extension, or at the end when there is none. Finding a path
    // creates no file, which is why two rows can both expect "taken (1).pdf".
    const struct {
        std::string suggested, expected;
    } cases[] = {
        {"new.pdf", "new.pdf"},
        {"taken.pdf", "taken (1).pdf"},
        {"twice.pdf", "twice (2).pdf"},
        {"README", "README (1)"},
        {"link.pdf", "link (1).pdf"},  // a dangling link is not written through
        {"../taken.pdf", "taken (1).pdf"},
        {"", "download"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(host_bridge::free_download_path(dir.path(), c.suggested), dir.path() / c.expected) << c.suggested;
}

TEST(DownloadNames, SavingNeverReplacesAFile) {
    test::TempDir dir;
    std::filesystem::create_symlink(dir.path() / "elsewhere.pdf", dir.path() / "linked.pdf");
    auto read = [](const std::filesystem::path& p) {
        std::ostringstream out;
        out << std::ifstream(p, std::ios::binary).rdbuf();
        return out.str();
    };
    auto save = [&](std::string_view name, std::string_view text) {
        auto bytes = std::as_bytes(std::span(text.data(), text.size()));
        return host_bridge::save_download(
            dir.path(), name, {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    };

    EXPECT_EQ(save("a.pdf", "first"), dir.path() / "a.pdf");
    EXPECT_EQ(save("a.pdf", "second"), dir.path() / "a (1).pdf");
    // The folder part is dropped before the search, so this meets the two files already saved and
    // gets number 2.
    EXPECT_EQ(save("../a.pdf", "third"), dir.path() / "a (2).pdf");
    EXPECT_EQ(read(dir.path() / "a.pdf"), "first");
    EXPECT_EQ(read(dir.path() / "a (1).pdf"), "second");
    EXPECT_EQ(read(dir.path() / "a (2).pdf"), "third");

    // Not written through a link, even one that points nowhere yet.
    EXPECT_EQ(save("linked.pdf", "x"), dir.path() / "linked (1).pdf");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "elsewhere.pdf"));

    // A folder that does not exist ends in an exception, not in a path that was never written.
    EXPECT_THROW(host_bridge::save_download(dir.path() / "missing", "b.pdf", {}), std::runtime_error);
}

TEST(DownloadNames, OnlyEngineBlobAddressesAreTheEnginesToSave) {
    // The id is the part after "/blob/", without query or fragment and percent-decoded:
    // "a%20b?x=1#y" gives "a b". An empty id, an escaped slash or a cut-off escape gives none.
    const struct {
        std::string uri;
        std::optional<std::string> id;
    } cases[] = {
        {"kelvra://app/blob/3f2a", "3f2a"},
        {"kelvra://app/blob/a%20b?x=1#y", "a b"},
        {"kelvra://app/blob/", std::nullopt},
        {"kelvra://app/blob/a%2Fb", std::nullopt},
        {"kelvra://app/blob/a%2", std::nullopt},
        {"kelvra://app/index.html", std::nullopt},
        {"blob:kelvra://app/9d1c", std::nullopt},
        {"https://example.com/blob/1", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(host_bridge::app_blob_id(c.uri), c.id) << c.uri;
}
