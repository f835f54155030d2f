// The request surface both front doors share: commands, permissions, blobs, renders, assets.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <future>
#include <nlohmann/json.hpp>

#include "core/settings.h"
#include "core/user_error.h"
#include "host_bridge/engine.h"
#include "host_bridge/router.h"
#include "viewing/document_session.h"
#include "support/pdf_builder.h"
#include "support/temp_dir.h"

using namespace kelvra;
using namespace kelvra::host_bridge;
using nlohmann::json;

namespace {

std::optional<std::string_view> fake_assets(std::string_view path) {
    static const std::map<std::string, std::string, std::less<>> files = {
        {"index.html", "<html><head></head><body>root</body></html>"},
        {"about.html", "about"},
        {"guide/index.html", "guide"},
        {"assets/app.js", "console.log(1)"},
        {"sample-document.pdf", ""},
    };
    auto it = files.find(path);
    if (it == files.end()) return std::nullopt;
    return std::string_view(it->second);
}

class RouterTest : public testing::Test {
protected:
    test::TempDir dir;
    Engine engine{dir.path()};
    Router router{engine, fake_assets};

    HttpResponse request(const std::string& method, const std::string& path, const std::string& body = "",
                         std::map<std::string, std::string> headers = {}) {
        HttpRequest r;
        r.method = method;
        auto q = path.find('?');
        r.path = path.substr(0, q);
        if (q != std::string::npos) r.query = path.substr(q + 1);
        r.body = body;
        r.headers = std::move(headers);
        std::promise<HttpResponse> p;
        router.handle(std::move(r), [&](HttpResponse resp) { p.set_value(std::move(resp)); });
        return p.get_future().get();
    }
    json command(const std::string& name, const json& args, int expect_status = 200) {
        auto r = request("POST", "/ipc/" + name, args.dump());
        EXPECT_EQ(r.status, expect_status) << name << ": " << r.body;
        return json::parse(r.body);
    }
};

}  // namespace

TEST_F(RouterTest, CommandsOutsideThePermissionSetOrUnregisteredAreRefused) {
    // Registered but not granted to the window: refused before the handler runs.
    bool ran = false;
    engine.commands().add("process.restart", [&](const json&) {
        ran = true;
        return json(nullptr);
    });
    EXPECT_EQ(command("process.restart", json::object(), 403)["error"], "Command not permitted: process.restart");
    EXPECT_FALSE(ran);
    // Granted area, but nothing registered under the name.
    EXPECT_EQ(command("document.explode", json::object(), 403)["error"], "Command not permitted: document.explode");
    // Only POST carries commands.
    EXPECT_EQ(request("GET", "/ipc/app.info").status, 405);
}

TEST_F(RouterTest, ErrorsReachTheViewAsUserTextOrAGenericMessage) {
    engine.commands().add("app.failUser", [](const json&) -> json { throw UserError("Invalid file"); });
    engine.commands().add("app.failInternal", [](const json&) -> json {
        throw std::runtime_error("secret detail /home/u/key");
    });
    EXPECT_EQ(command("app.failUser", json::object(), 422), (json{{"error", "Invalid file"}}));
    // A refusal says where the view shows it.
    engine.commands().add("app.refuse", [](const json&) -> json { throw Refusal("Please wait", Refusal::kQuestionCheck); });
    EXPECT_EQ(command("app.refuse", json::object(), 422), (json{{"error", "Please wait"}, {"kind", "question-check"}}));
    testing::internal::CaptureStderr();
    auto internal = command("app.failInternal", json::object(), 500);
    auto log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(internal["error"], "Something went wrong");
    EXPECT_NE(log.find("secret detail"), std::string::npos);  // logged for us, not shown
    auto bad = request("POST", "/ipc/kv.set", "{not json");
    EXPECT_EQ(bad.status, 400);
    EXPECT_EQ(command("kv.set", {{"key", 5}}, 422)["error"], "Missing argument: key");
}

TEST_F(RouterTest, KeyValueStorageRoundTripsAndPersists) {
    command("kv.set", {{"key", "kelvra_theme"}, {"value", "dark"}});
    command("kv.set", {{"key", "kelvra_dev_mode"}, {"value", "true"}});
    command("kv.remove", {{"key", "kelvra_dev_mode"}});
    EXPECT_EQ(command("kv.getAll", json::object()), (json{{"kelvra_theme", "dark"}}));
    Engine reopened(dir.path());
    Router r2(reopened, fake_assets);
    std::promise<HttpResponse> p;
    r2.handle({"POST", "/ipc/kv.getAll", "", "", {}}, [&](HttpResponse resp) { p.set_value(std::move(resp)); });
    EXPECT_EQ(json::parse(p.get_future().get().body), (json{{"kelvra_theme", "dark"}}));
}

TEST_F(RouterTest, AssetsFallBackAndHtmlCarriesThePolicy) {
    struct Case {
        const char* path;
        const char* body;
    } cases[] = {
        {"/", "<html><head></head><body>root</body></html>"},
        {"/about", "about"},               // path + ".html"
        {"/guide", "guide"},               // path + "/index.html"
        {"/blog/some-post", "<html><head></head><body>root</body></html>"},  // the app's route
        {"/assets/app.js", "console.log(1)"},
    };
    for (const auto& c : cases) {
        auto r = request("GET", c.path);
        EXPECT_EQ(r.status, 200) << c.path;
        EXPECT_EQ(r.body, c.body) << c.path;
    }
    auto html = request("GET", "/");
    auto csp = std::find_if(html.headers.begin(), html.headers.end(),
                            [](auto& h) { return h.first == "Content-Security-Policy"; });
    ASSERT_NE(csp, html.headers.end());
    EXPECT_EQ(csp->second, core::settings().content_security_policy());
    EXPECT_EQ(request("GET", "/assets/app.js").content_type, "text/javascript; charset=utf-8");
}

TEST_F(RouterTest, ContentSecurityPolicyDirectives) {
    auto csp = core::default_settings().content_security_policy() + ";";
    for (const char* d : {"default-src 'self' blob: data:;", "script-src 'self' 'unsafe-inline' blob:;",
                          "img-src 'self' data: blob:;", "worker-src 'self' blob:;", "frame-ancestors 'none';",
                          "connect-src 'self' blob: data: https://kelvra.app https://*.kelvra.app wss://*.kelvra.app https://api.venice.ai;"})
        EXPECT_NE(csp.find(d), std::string::npos) << d;
    EXPECT_EQ(csp.find("unsafe-eval"), std::string::npos);
}

// Any page on any local port shares our cookie (cookies ignore ports), so the app's pages refuse
// to be framed, and blobs (bytes someone gave us) are never shown as a page of ours.
TEST_F(RouterTest, PagesAreNotFramedAndBlobsAreAttachments) {
    auto header = [](const HttpResponse& r, const std::string& name) {
        for (auto& [k, v] : r.headers)
            if (k == name) return v;
        return std::string("(absent)");
    };
    auto page = request("GET", "/");
    EXPECT_EQ(header(page, "X-Frame-Options"), "DENY");

    struct Case {
        const char* name;
        const char* disposition;
    } cases[] = {{"", "attachment"}, {"report 1.pdf", "attachment; filename*=UTF-8''report%201.pdf"}};
    for (const auto& c : cases) {
        auto id = engine.blobs().put(core::Bytes{'<', 's', 'c', 'r', 'i', 'p', 't', '>'}, c.name, "text/html");
        auto blob = request("GET", "/blob/" + id);
        EXPECT_EQ(blob.content_type, "text/html") << c.name;
        EXPECT_EQ(header(blob, "Content-Disposition"), c.disposition) << c.name;
        EXPECT_EQ(header(blob, "X-Content-Type-Options"), "nosniff") << c.name;
        EXPECT_EQ(header(blob, "Content-Security-Policy").rfind("sandbox", 0), 0u) << c.name;
    }
}

// The desktop scheme has no token: a request that changes state must come from its own page.
TEST(FromOwnOrigin, StateChangesNeedOurOrigin) {
    struct Case {
        const char* method;
        std::map<std::string, std::string> headers;
        bool allowed;
    } cases[] = {
        {"GET", {}, true},
        {"HEAD", {{"origin", "https://evil.example"}}, true},
        {"POST", {{"origin", "kelvra://app"}}, true},
        // WebKit's same-origin fetch: no Origin, the page's address as Referer.
        {"POST", {{"referer", "kelvra://app/"}}, true},
        {"POST", {{"referer", "kelvra://app/workspace?x=1"}}, true},
        {"POST", {}, false},
        {"POST", {{"origin", "null"}, {"referer", "kelvra://app/"}}, false},
        {"POST", {{"origin", "kelvra://app.evil"}}, false},
        {"POST", {{"origin", "https://evil.example"}, {"referer", "kelvra://app/"}}, false},
        {"POST", {{"referer", "kelvra://app.evil/"}}, false},
        {"POST", {{"referer", "kelvra://app"}}, false},
        {"POST", {{"referer", "https://evil.example/kelvra://app/"}}, false},
        {"PUT", {{"origin", "http://localhost:1234"}}, false},
    };
    for (const auto& c : cases) {
        HttpRequest r{c.method, "/ipc/app.info", "", "", c.headers};
        std::string what = c.method;
        for (auto& [k, v] : c.headers) what += " " + k + "=" + v;
        EXPECT_EQ(from_own_origin(r, "kelvra://app"), c.allowed) << what;
    }
}

TEST_F(RouterTest, UploadOpenAndRenderADocument) {
    auto pdf = test::hello_pdf();
    auto up = request("POST", "/blob", std::string(pdf.begin(), pdf.end()),
                      {{"x-file-name", "Quarterly%20Report.pdf"}, {"content-type", "application/pdf"}});
    ASSERT_EQ(up.status, 200);
    auto blob = json::parse(up.body);
    EXPECT_EQ(blob["size"], pdf.size());
    EXPECT_EQ(blob["name"], "Quarterly Report.pdf");

    // The blob reads back byte for byte, with its name for saving.
    auto back = request("GET", "/blob/" + blob["id"].get<std::string>());
    EXPECT_EQ(back.body, std::string(pdf.begin(), pdf.end()));

    auto doc = command("session.loadBlob", {{"blobId", blob["id"]}, {"name", "Quarterly Report.pdf"}, {"type", "application/pdf"}});
    EXPECT_EQ(doc["fileName"], "Quarterly Report.pdf");
    EXPECT_EQ(doc["pageCount"], 1);
    EXPECT_EQ(doc["pages"][0]["width"], 612);

    auto png = request("GET", "/render/" + doc["docId"].get<std::string>() + "/1?scale=0.5");
    ASSERT_EQ(png.status, 200);
    EXPECT_EQ(png.content_type, "image/png");
    EXPECT_EQ(png.body.substr(1, 3), "PNG");
    // 306 × 396 pixels at half scale: the IHDR width and height.
    auto be32 = [&](std::size_t at) {
        auto b = [&](std::size_t i) { return static_cast<unsigned>(static_cast<unsigned char>(png.body[at + i])); };
        return (b(0) << 24) | (b(1) << 16) | (b(2) << 8) | b(3);
    };
    EXPECT_EQ(be32(16), 306u);
    EXPECT_EQ(be32(20), 396u);

    EXPECT_EQ(request("GET", "/render/" + doc["docId"].get<std::string>() + "/2").status, 404);
    EXPECT_EQ(request("GET", "/render/nope/1").status, 404);
    EXPECT_EQ(request("GET", "/blob/unknown").status, 404);
}

TEST_F(RouterTest, BrokenUploadsGiveTheViewerItsMessages) {
    struct Case {
        std::string bytes;
        const char* message;
    } cases[] = {
        {"", "The PDF file is empty"},
        {"%PDF-1.7\n1 0 obj\n<<", "Invalid PDF structure"},
        {std::string("\x89\x12\x00\xff garbage", 13), "Invalid PDF structure"},
    };
    for (const auto& c : cases) {
        auto up = json::parse(request("POST", "/blob", c.bytes).body);
        auto r = command("session.loadBlob", {{"blobId", up["id"]}, {"name", "x.pdf"}, {"type", "application/pdf"}});
        EXPECT_EQ(r["loadError"], c.message);
        EXPECT_EQ(r["pageCount"], 0);
    }
}

TEST_F(RouterTest, HandshakeCommandDrainsThroughTheEventBus) {
    std::vector<std::pair<std::string, json>> events;
    std::mutex m;
    engine.events().subscribe([&](const std::string& name, const json& payload) {
        std::lock_guard lock(m);
        events.emplace_back(name, payload);
    });
    testing::internal::CaptureStderr();
    engine.deliver_pdf_path("/home/u/Doc.PDF");
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(command("frontend_ready", json::object()), json(nullptr));
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].first, "open-pdf");
    EXPECT_EQ(events[0].second, "/home/u/Doc.PDF");
}

TEST_F(RouterTest, ExternalLinksOnlyForWebMailAndPhone) {
    std::vector<std::string> opened;
    engine.open_external = [&](const std::string& url) { opened.push_back(url); };
    for (const char* ok : {"https://kelvra.app/help", "http://example.org", "mailto:a@b.c", "tel:+15551234", "HTTPS://Kelvra.app"})
        command("opener.openUrl", {{"url", ok}});
    for (const char* bad : {"file:///etc/passwd", "javascript:alert(1)", "smb://host/share", "data:text/html,x"})
        command("opener.openUrl", {{"url", bad}}, 422);
    // What goes to the handler is the checked link, not the one the page sent.
    command("opener.openUrl", {{"url", "mailto:a@b.c?attach=/etc/passwd&subject=Hi"}});
    ASSERT_EQ(opened.size(), 6u);
    EXPECT_EQ(opened.back(), "mailto:a@b.c?subject=Hi");
}

TEST_F(RouterTest, TextLayerRunsAndCachedThumbnails) {
    auto pdf = test::hello_pdf();
    auto up = json::parse(request("POST", "/blob", std::string(pdf.begin(), pdf.end())).body);
    auto doc = command("session.loadBlob", {{"blobId", up["id"]}, {"name", "hello.pdf"}, {"type", "application/pdf"}});
    auto runs = command("document.pageRuns", {{"docId", doc["docId"]}, {"page", 1}})["runs"];
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0]["str"], "Hello Kelvra");
    EXPECT_NEAR(runs[0]["x"].get<double>(), 72, 0.01);
    EXPECT_NEAR(runs[0]["y"].get<double>(), 720, 0.01);
    EXPECT_EQ(command("document.pageRuns", {{"docId", doc["docId"]}, {"page", 2}}, 422)["error"], "Page out of range");

    auto first = command("document.thumbnail", {{"docId", doc["docId"]}, {"page", 1}})["dataUrl"].get<std::string>();
    EXPECT_EQ(first.rfind("data:image/jpeg;base64,/9j/", 0), 0u);  // a JPEG's SOI marker, in Base64
    EXPECT_EQ(command("document.thumbnail", {{"docId", doc["docId"]}, {"page", 1}})["dataUrl"], first);
    EXPECT_EQ(command("document.outline", {{"docId", doc["docId"]}})["items"], json::array());
}

TEST_F(RouterTest, OpeningADocumentProfilesItLocally) {
    auto pdf = test::build_pdf({test::PageSpec{612, 792, 0, {{72, 700, 12, "A page of plain text for the profile."}}},
                                test::PageSpec{612, 792, 0, {{72, 700, 12, "And a second one."}}}});
    auto up = json::parse(request("POST", "/blob", std::string(pdf.begin(), pdf.end())).body);
    auto state = command("session.loadBlob", {{"blobId", up["id"]}, {"name", "plain.pdf"}, {"type", "application/pdf"}});
    EXPECT_EQ(state["pageCount"], 2);
    engine.session().wait_idle();
    auto done = command("session.state", json::object());
    EXPECT_EQ(done["textChunkCount"], 2);
    ASSERT_TRUE(done["documentAnalysis"].is_object()) << done.dump();
    EXPECT_EQ(done["documentAnalysis"].dump().find("vision"), std::string::npos);
    EXPECT_TRUE(done["documentClassification"].is_null());  // nothing kept, nothing asked
}

// Bytes that are not UTF-8 reach answers from three sides: a request's own text (command name,
// file name of an upload), a file the library refuses with a message quoting it, and names the
// view passes back. None of them may end the engine; each answer stays JSON with U+FFFD for the
// bad bytes. (A file that cannot be opened is answered with the one open message, whatever the
// library said; pdf::run_mupdf's cleaning of library messages is tested in pdf_tests.)
TEST_F(RouterTest, InvalidUtf8InRequestsAndErrorsIsAnsweredNotFatal) {
    // An encryption handler whose name is not UTF-8: MuPDF's error quotes it.
    auto foreign = test::raw_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
                                  "<< /Filter /Bad#FF#FEName /V 1 /R 2 /O (x) /U (y) /P -4 >>"},
                                 "/Encrypt 4 0 R /ID [(a) (a)]");
    auto foreign_blob = json::parse(request("POST", "/blob", std::string(foreign.begin(), foreign.end())).body)["id"];
    auto hello = test::hello_pdf();
    struct Case {
        const char* what;
        std::function<HttpResponse()> send;
        int status;
        std::string text;  // expected in the answer, with U+FFFD for the bad bytes
    } cases[] = {
        {"command name", [&] { return request("POST", "/ipc/app.\xff\xfe"); }, 403,
         "Command not permitted: app.\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"file name of an upload",
         [&] { return request("POST", "/blob", std::string(hello.begin(), hello.end()), {{"x-file-name", "r%E9sum%E9.pdf"}}); },
         200, "r\xEF\xBF\xBDsum\xEF\xBF\xBD.pdf"},
        {"arguments that are not UTF-8", [&] { return request("POST", "/ipc/kv.set", "{\"key\": \"\xff\"}"); }, 400,
         "Invalid command arguments"},
        {"file the library refuses quoting it",
         [&] { return request("POST", "/ipc/editor.describe", json{{"blob", foreign_blob}}.dump()); }, 422,
         "Invalid PDF structure"},
    };
    for (auto& c : cases) {
        auto r = c.send();
        EXPECT_EQ(r.status, c.status) << c.what;
        auto body = json::parse(r.body, nullptr, false);
        ASSERT_FALSE(body.is_discarded()) << c.what << ": " << r.body;
        EXPECT_NE(r.body.find(c.text), std::string::npos) << c.what << ": " << r.body;
    }
    // A name stored with the upload comes back in a result, replaced the same way.
    auto up = json::parse(request("POST", "/blob", std::string(hello.begin(), hello.end()), {{"x-file-name", "%FF.pdf"}}).body);
    EXPECT_EQ(command("editor.describe", {{"blob", up["id"]}})["name"], "\xEF\xBF\xBD.pdf");
}

// The task boundary: whatever escapes a task (here the front door's own reply callback) is logged
// and the pool keeps serving.
TEST_F(RouterTest, AFailingReplyDoesNotTakeTheWorkersDown) {
    testing::internal::CaptureStderr();
    for (std::size_t i = 0; i < engine.executor().size() + 1; ++i) {
        HttpRequest r;
        r.method = "POST";
        r.path = "/ipc/kv.getAll";
        router.handle(std::move(r), [](HttpResponse) { throw std::runtime_error("connection gone"); });
    }
    EXPECT_EQ(command("kv.getAll", json::object()), json::object());
    EXPECT_NE(testing::internal::GetCapturedStderr().find("connection gone"), std::string::npos);
}

// Nesting deeper than the limit is refused before a tree is built; a few hundred kilobytes of
// brackets would otherwise overflow the worker's stack when the arguments are copied or printed.
TEST_F(RouterTest, DeeplyNestedArgumentsAreRefused) {
    auto nested = [](std::size_t depth, char open, char close) {
        return std::string(depth, open) + std::string(depth, close);
    };
    struct Case {
        const char* command;
        std::string body;
        int status;
    } cases[] = {
        {"annotations.save", "{\"annotation\": " + nested(200000, '[', ']') + "}", 400},
        {"annotations.save", "{\"annotation\": " + std::string(200000, '[') + "}", 400},  // never closed
        {"annotations.save", std::string(100000, '{'), 400},
        // 64 levels counting the arguments' own object pass; 65 do not.
        {"kv.set", "{\"key\": \"k\", \"value\": \"v\", \"x\": " + nested(63, '[', ']') + "}", 200},
        {"kv.set", "{\"key\": \"k\", \"value\": \"v\", \"x\": " + nested(64, '[', ']') + "}", 400},
    };
    for (const auto& c : cases) {
        auto r = request("POST", std::string("/ipc/") + c.command, c.body);
        EXPECT_EQ(r.status, c.status) << c.body.substr(0, 60);
        if (c.status == 400) {
            EXPECT_EQ(json::parse(r.body)["error"], "Invalid command arguments");
        }
    }
}
