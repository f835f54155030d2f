// The open gate: which paths reach the view, when, and what the host writes on the way.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "host_bridge/app_state.h"

using namespace kelvra::host_bridge;

namespace {

// Checks how file paths from the command line and open requests pass the gate to the view. A path
// that is not a PDF is dropped; before the view reports ready, the latest PDF path is kept in
// AppState, and afterwards paths are emitted at once. This recorder stands in for the view and
// keeps the paths in the order they were emitted. Several tests also compare the stderr log, which
// tells what the gate decided.
struct Recorder {
    std::vector<std::string> emitted;
    // The returned function points back at this recorder, which must outlive each call made
    // through it.
    EmitOpenPdf emit() {
        return [this](const std::string& p) { emitted.push_back(p); };
    }
};

}  // namespace

// The ending is compared without regard to case and must be the very last characters, so a
// trailing space or a further extension fails. A bare ".pdf" passes, as nothing is required before
// the ending.
TEST(OpenGate, SuffixTest) {
    struct Case {
        const char* path;
        bool pdf;
    } cases[] = {
        {"/Users/a/Report.PDF", true}, {"/x/notes.pdf.zip", false}, {"/x/pdf", false},
        {"/x/a.txt", false},           {".pdf", true},              {"pdf", false},
        {"/x/Ünïcödé.Pdf", true},      {"", false},                 {"/x/a.pdf ", false},
    };
    for (const auto& c : cases) EXPECT_EQ(has_pdf_suffix(c.path), c.pdf) << c.path;
}

// The second PDF replaces the first in the single pending slot. The text file comes last but is
// skipped before buffering, so it does not push the PDF out.
TEST(OpenGate, EarlyPathsAreBufferedAndOnlyTheLastSurvives) {
    AppState state;
    Recorder rec;
    testing::internal::CaptureStderr();
    deliver_pdf_path(state, "/home/u/first.pdf", rec.emit());
    deliver_pdf_path(state, "/home/u/Second.PDF", rec.emit());
    deliver_pdf_path(state, "/home/u/readme.txt", rec.emit());
    // Nothing may reach the view before it is ready, not even a valid path.
    EXPECT_TRUE(rec.emitted.empty());
    frontend_ready(state, rec.emit());
    std::string log = testing::internal::GetCapturedStderr();

    ASSERT_EQ(rec.emitted, std::vector<std::string>{"/home/u/Second.PDF"});
    // The whole log is compared, so both the wording and the order of its lines are fixed by this
    // test.
    EXPECT_EQ(log,
              "[kelvra] deliver_pdf_path: /home/u/first.pdf\n"
              "[kelvra]   frontend NOT ready, buffering\n"
              "[kelvra] deliver_pdf_path: /home/u/Second.PDF\n"
              "[kelvra]   frontend NOT ready, buffering\n"
              "[kelvra] deliver_pdf_path: /home/u/readme.txt\n"
              "[kelvra]   skip: not a .pdf\n"
              "[kelvra] frontend_ready signal received\n"
              "[kelvra]   draining pending path: /home/u/Second.PDF\n");
}

// The second signal neither turns the gate back nor emits anything, and a path arriving later goes
// straight through without being left in the pending slot.
TEST(OpenGate, ReadyIsFinalAndASecondHandshakeDrainsNothing) {
    AppState state;
    Recorder rec;
    testing::internal::CaptureStderr();
    frontend_ready(state, rec.emit());
    frontend_ready(state, rec.emit());
    deliver_pdf_path(state, "/media/usb/late.pdf", rec.emit());
    std::string log = testing::internal::GetCapturedStderr();

    EXPECT_EQ(rec.emitted, std::vector<std::string>{"/media/usb/late.pdf"});
    EXPECT_FALSE(state.pending_path.has_value());
    EXPECT_EQ(log,
              "[kelvra] frontend_ready signal received\n"
              "[kelvra]   no pending path to drain\n"
              "[kelvra] frontend_ready signal received\n"
              "[kelvra]   no pending path to drain\n"
              "[kelvra] deliver_pdf_path: /media/usb/late.pdf\n"
              "[kelvra]   frontend ready, emitting now\n");
}

TEST(OpenGate, EmissionFailuresAreDiscarded) {
    AppState state;
    testing::internal::CaptureStderr();
    // The gate must be ready first; otherwise the delivery below would be buffered and its
    // throwing emitter never called.
    frontend_ready(state, [](const std::string&) {});
    EXPECT_NO_THROW(deliver_pdf_path(state, "/a.pdf", [](const std::string&) { throw std::runtime_error("gone"); }));
    // The text is not needed, but the capture has to be ended, because gtest allows one stderr
    // capture at a time.
    testing::internal::GetCapturedStderr();
}

// Deliveries racing the hand-shake from another thread: nothing is left pending, and the view
// hears the paths in the order they passed the gate, so the newest file is the one it shows.
TEST(OpenGate, ConcurrentDeliveryAndHandshakeLoseNothing) {
    // Repeated because the interleaving of the two threads differs from round to round.
    for (int round = 0; round < 50; ++round) {
        AppState state;
        std::mutex m;
        std::vector<std::string> emitted;
        auto emit = [&](const std::string& p) {
            // Either thread may emit: the handshake drains the pending path while the deliverer
            // emits once the view is ready.
            std::lock_guard lock(m);
            emitted.push_back(p);
        };
        testing::internal::CaptureStderr();
        std::thread deliverer([&] {
            for (int i = 0; i < 20; ++i) deliver_pdf_path(state, "/f" + std::to_string(i) + ".pdf", emit);
        });
        std::thread ready([&] { frontend_ready(state, emit); });
        // Both threads must have ended before the list is read without the lock.
        deliverer.join();
        ready.join();
        testing::internal::GetCapturedStderr();
        // How many arrive depends on timing: just the last path if the handshake comes after all
        // deliveries, all 20 if it comes first. There is always at least one, and back() below
        // needs one.
        ASSERT_FALSE(emitted.empty());
        // The number follows "/f", and stoi stops at the dot, so "/f12.pdf" gives 12. Strictly
        // rising numbers rule out repeats and swaps but allow gaps, since buffered paths replace
        // each other.
        for (std::size_t i = 1; i < emitted.size(); ++i)
            EXPECT_LT(std::stoi(emitted[i - 1].substr(2)), std::stoi(emitted[i].substr(2)));
        EXPECT_EQ(emitted.back(), "/f19.pdf");
        EXPECT_FALSE(state.pending_path.has_value());
    }
}

// Escapes are decoded, and the query and fragment are cut off. The host must be empty or
// localhost, and a decoded path that is not valid UTF-8 or contains a NUL gives no path.
TEST(OpenGate, OpenRequestUrisBecomePaths) {
    struct Case {
        const char* uri;
        // The expected "über" is split into two literals because a hex escape would otherwise take
        // the following "be" as further digits.
        std::optional<std::string> path;
    } cases[] = {
        {"file:///home/u/Report.pdf", "/home/u/Report.pdf"},
        {"file://localhost/home/u/a%20b.pdf", "/home/u/a b.pdf"},
        {"file:///home/u/%C3%BCber.pdf", "/home/u/\xC3\xBC" "ber.pdf"},
        {"whatever:///tmp/x.pdf", "/tmp/x.pdf"},  // the scheme is not examined
        {"file://server/share/x.pdf", std::nullopt},  // foreign host
        {"mailto:someone@example.com", std::nullopt},  // opaque
        {"file:///home/u/%FF.pdf", std::nullopt},      // not UTF-8
        {"file:///home/u/%2.pdf", std::nullopt},       // broken escape
        {"file:///home/u/a%00.pdf", std::nullopt},     // NUL
        {"file:///home/u/doc.pdf?x=1#p2", "/home/u/doc.pdf"},
    };
    for (const auto& c : cases) EXPECT_EQ(file_uri_to_path(c.uri), c.path) << c.uri;
}

// One open request with three URLs while the view is not ready: only the last valid PDF stays.
TEST(OpenGate, ThreeUrlsInOneRequest) {
    AppState state;
    Recorder rec;
    testing::internal::CaptureStderr();
    // The third address names a foreign host and yields no path, so it never reaches the gate and
    // "two" stays pending.
    for (const char* uri : {"file:///a/one.pdf", "file:///a/two.pdf", "file://elsewhere/three.pdf"})
        if (auto p = file_uri_to_path(uri)) deliver_pdf_path(state, *p, rec.emit());
    frontend_ready(state, rec.emit());
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(rec.emitted, std::vector<std::string>{"/a/two.pdf"});
}

TEST(OpenGate, ArgvDebugForm) {
    // argv has no const in its type, hence the cast when this array is passed.
    const char* args[] = {"/usr/bin/kelvra", "a.pdf", "b \"q\".pdf"};
    // Quotes inside an argument are escaped, so the borders between arguments stay clear in the
    // log.
    EXPECT_EQ(debug_list(3, const_cast<char**>(args)), R"(["/usr/bin/kelvra", "a.pdf", "b \"q\".pdf"])");
}

// A relative argument ("kelvra report.pdf") means a file in the working directory: it reaches
// the gate (and later the read scope, which wants absolute paths) resolved against it.
TEST(OpenGate, StartupDeliversOnlyTheFirstArgumentResolvedAgainstTheWorkingDirectory) {
    AppState state;
    Recorder rec;
    const char* args[] = {"kelvra", "a.pdf", "b.pdf"};
    testing::internal::CaptureStderr();
    // The program name is passed over and "a.pdf" is buffered, as the view is not ready yet; the
    // handshake on the next line releases it.
    startup_hook(state, 3, const_cast<char**>(args), rec.emit());
    frontend_ready(state, rec.emit());
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(rec.emitted, std::vector<std::string>{(std::filesystem::current_path() / "a.pdf").string()});
    // Just the first log line is compared, because later ones contain the working directory, which
    // differs between machines.
    EXPECT_EQ(log.substr(0, log.find('\n')), R"([kelvra] setup: argv = ["kelvra", "a.pdf", "b.pdf"])");
}

// Joined, not normalised: the read scope resolves ".." after symbolic links, as the shell would.
TEST(OpenGate, CommandLinePathsBecomeAbsolute) {
    struct Case {
        const char* arg;
        const char* path;
    } cases[] = {
        {"report.pdf", "/home/ann/work/report.pdf"},
        {"../Report.PDF", "/home/ann/work/../Report.PDF"},
        {"/srv/shared/r.pdf", "/srv/shared/r.pdf"},
        {"", ""},  // nothing to open
    };
    // The directory is passed in, so the result does not depend on where the test runs. An empty
    // argument stays empty; joining it would turn it into the directory itself.
    for (const auto& c : cases) EXPECT_EQ(command_line_path(c.arg, "/home/ann/work"), c.path) << c.arg;
}
