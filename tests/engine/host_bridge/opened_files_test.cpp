// Files the user hands over (command line, open request, drop) are read wherever they are; a
// path the page names on its own stays inside the read scope.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>

#include "host_bridge/engine.h"
#include "core/user_error.h"
#include "storage/input_policy.h"
#include "support/pdf_builder.h"
#include "support/temp_dir.h"

using namespace kelvra;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Sets HOME for the engine's read scope (read when the engine is made) and restores it.
class ScopedHome {
public:
    explicit ScopedHome(const fs::path& home) {
        if (const char* old = std::getenv("HOME")) old_ = old;
        ::setenv("HOME", home.c_str(), 1);
    }
    ~ScopedHome() {
        if (old_) ::setenv("HOME", old_->c_str(), 1);
        else ::unsetenv("HOME");
    }

private:
    std::optional<std::string> old_;
};

class OpenedFilesTest : public testing::Test {
protected:
    test::TempDir tmp;
    fs::path home = tmp.path() / "home";
    fs::path elsewhere = tmp.path() / "srv";  // outside every root of the scope
    ScopedHome scoped_home{(fs::create_directories(home), home)};
    // The suite opens more documents a minute than a user may (the workspace's upload limit).
    std::unique_ptr<storage::RateLimiter> uploads = storage::createRateLimiter(1000, 60000);
    host_bridge::Engine engine{tmp.path(), {.upload_limiter = uploads.get()}};

    std::mutex m;
    std::vector<std::pair<std::string, json>> events;
    std::uint64_t sub = engine.events().subscribe([this](const std::string& name, const json& payload) {
        std::lock_guard lock(m);
        if (name == "open-pdf" || name == "drag-drop") events.emplace_back(name, payload);
    });

    void SetUp() override {
        fs::create_directories(elsewhere);
        for (auto* name : {"report.pdf", "other.pdf", "earlier.pdf"}) write_pdf(elsewhere / name);
        write_pdf(home / "mine.pdf");
    }
    static void write_pdf(const fs::path& path) {
        auto bytes = test::hello_pdf();
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    json run(const std::string& command, const json& args) { return engine.commands().call(command, args); }
    // Why the engine refuses to read `path` for the page; empty when it reads it. Asked through the
    // workspace's own open, which reports a refusal on its error line.
    std::string refusal(const fs::path& path) {
        const std::string prefix = "Failed to open file: ";
        auto state = run("session.loadPath", {{"path", path.string()}});
        if (state["error"].is_null()) {
            EXPECT_EQ(state["pageCount"], 1) << path;
            return "";
        }
        auto error = state["error"].get<std::string>();
        EXPECT_EQ(error.rfind(prefix, 0), 0u) << error;
        return error.substr(std::min(prefix.size(), error.size()));
    }
};

// One text for absent and not permitted, so the page cannot probe what exists outside the scope.
const std::string kRefused = "The file cannot be read";

}  // namespace

TEST_F(OpenedFilesTest, APathThePageNamesOnItsOwnStaysInsideTheScope) {
    EXPECT_EQ(refusal(home / "mine.pdf"), "");
    EXPECT_EQ(refusal(elsewhere / "report.pdf"), kRefused);
    // The workspace's own open reports it on the error line.
    EXPECT_EQ(run("session.loadPath", {{"path", (elsewhere / "report.pdf").string()}})["error"], "Failed to open file: " + kRefused);
}

TEST_F(OpenedFilesTest, AFileThroughTheOpenGateIsGrantedAloneWhateverItsFolder) {
    testing::internal::CaptureStderr();
    // Before the view is ready: the earlier path is superseded and never reaches the view.
    engine.deliver_pdf_path((elsewhere / "earlier.pdf").string());
    engine.deliver_pdf_path((elsewhere / "report.pdf").string());
    run("frontend_ready", json::object());
    testing::internal::GetCapturedStderr();
    {
        std::lock_guard lock(m);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].second, (elsewhere / "report.pdf").string());
    }
    testing::internal::CaptureStderr();
    EXPECT_EQ(refusal(elsewhere / "report.pdf"), "");
    // Spelt another way, it is still the same file.
    EXPECT_EQ(refusal(elsewhere / ".." / "srv" / "report.pdf"), "");
    // Its neighbours, and the file the view never heard of, are not granted with it.
    EXPECT_EQ(refusal(elsewhere / "other.pdf"), kRefused);
    EXPECT_EQ(refusal(elsewhere / "earlier.pdf"), kRefused);
    // Delivered once the view is ready.
    engine.deliver_pdf_path((elsewhere / "other.pdf").string());
    EXPECT_EQ(refusal(elsewhere / "other.pdf"), "");
    testing::internal::GetCapturedStderr();
}

TEST_F(OpenedFilesTest, DroppedFilesAreGrantedAndReachTheView) {
    testing::internal::CaptureStderr();
    engine.deliver_dropped_files({(elsewhere / "report.pdf").string(), (elsewhere / "other.pdf").string()});
    {
        std::lock_guard lock(m);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].first, "drag-drop");
        EXPECT_EQ(events[0].second, (json{{"paths", {(elsewhere / "report.pdf").string(), (elsewhere / "other.pdf").string()}}}));
    }
    EXPECT_EQ(refusal(elsewhere / "report.pdf"), "");
    EXPECT_EQ(refusal(elsewhere / "other.pdf"), "");
    EXPECT_EQ(refusal(elsewhere / "earlier.pdf"), kRefused);
    testing::internal::GetCapturedStderr();
}

// A Linux file name is bytes; the view's texts are UTF-8. A file whose name is not UTF-8 reaches
// the view under its UTF-8 form and opens from that text, through the gate and by a drop.
TEST_F(OpenedFilesTest, AFileWhoseNameIsNotUtf8OpensFromTheTextTheViewGets) {
    const std::string latin1 = (elsewhere / "r\xe9sum\xe9.pdf").string();    // ISO 8859-1 "résumé"
    const std::string cut = (elsewhere / "cut\xc3.pdf").string();             // a sequence cut short
    const std::string neighbour = (elsewhere / "r\xe8sum\xe8.pdf").string();  // same UTF-8 form, not handed over
    for (const auto& path : {latin1, cut, neighbour}) write_pdf(path);
    testing::internal::CaptureStderr();
    run("frontend_ready", json::object());
    engine.deliver_pdf_path(latin1);
    engine.deliver_dropped_files({cut});
    std::vector<std::string> shown;
    {
        std::lock_guard lock(m);
        ASSERT_EQ(events.size(), 2u);
        shown = {events[0].second.get<std::string>(), events[1].second["paths"][0].get<std::string>()};
    }
    EXPECT_EQ(shown[0], (elsewhere / "r\uFFFDsum\uFFFD.pdf").string()) << "as JSON text: " << json(shown[0]).dump();
    EXPECT_EQ(shown[1], (elsewhere / "cut\uFFFD.pdf").string());
    for (const auto& text : shown) {
        auto state = run("session.loadPath", {{"path", text}});
        EXPECT_TRUE(state["error"].is_null()) << state["error"];
        EXPECT_EQ(state["pageCount"], 1);
    }
    // The file the view was given is the one that opens; a granted UTF-8 name is not an alias.
    run("session.clear", json::object());
    engine.deliver_pdf_path((elsewhere / "report.pdf").string());
    EXPECT_EQ(refusal(elsewhere / "r\uFFFDsum\uFFFD.pdf"), "");
    std::filesystem::remove(latin1);
    EXPECT_EQ(refusal(elsewhere / "r\uFFFDsum\uFFFD.pdf"), kRefused) << "the neighbour must not stand in for it";
    testing::internal::GetCapturedStderr();
}
