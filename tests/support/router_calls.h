#pragma once
// Requests to the engine through the router, as the view sends them: commands, blob uploads and
// downloads, each answered before the call returns.
#include <gtest/gtest.h>

#include <future>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "host_bridge/engine.h"
#include "host_bridge/router.h"
#include "support/temp_dir.h"

namespace kelvra::test {

inline host_bridge::HttpResponse route(host_bridge::Router& router, const std::string& method, const std::string& path,
                                       const std::string& body = "") {
    host_bridge::HttpRequest r;
    r.method = method;
    r.path = path;
    r.body = body;
    std::promise<host_bridge::HttpResponse> p;
    router.handle(std::move(r), [&](host_bridge::HttpResponse resp) { p.set_value(std::move(resp)); });
    return p.get_future().get();
}

// The command's answer, after checking its status.
inline nlohmann::json route_command(host_bridge::Router& router, const std::string& name, const nlohmann::json& args,
                                    int expect_status = 200) {
    auto r = route(router, "POST", "/ipc/" + name, args.dump());
    EXPECT_EQ(r.status, expect_status) << name << ": " << r.body;
    return nlohmann::json::parse(r.body);
}

// The blob id of an uploaded document.
inline std::string route_upload(host_bridge::Router& router, const std::vector<std::uint8_t>& pdf) {
    return nlohmann::json::parse(route(router, "POST", "/blob", std::string(pdf.begin(), pdf.end())).body)["id"];
}

inline std::vector<std::uint8_t> route_download(host_bridge::Router& router, const std::string& id) {
    auto r = route(router, "GET", "/blob/" + id);
    EXPECT_EQ(r.status, 200);
    return {r.body.begin(), r.body.end()};
}

// An engine over a fresh data directory and its router without a bundled view, with the calls
// above bound to that router.
class RoutedEngineTest : public testing::Test {
protected:
    TempDir dir;
    host_bridge::Engine engine{dir.path()};
    host_bridge::Router router{engine, [](std::string_view) { return std::optional<std::string_view>(); }};

    host_bridge::HttpResponse request(const std::string& method, const std::string& path, const std::string& body = "") {
        return route(router, method, path, body);
    }
    nlohmann::json command(const std::string& name, const nlohmann::json& args = nlohmann::json::object(),
                           int expect_status = 200) {
        return route_command(router, name, args, expect_status);
    }
    std::string upload(const std::vector<std::uint8_t>& bytes) { return route_upload(router, bytes); }
    std::vector<std::uint8_t> download(const std::string& id) { return route_download(router, id); }
};

}  // namespace kelvra::test
