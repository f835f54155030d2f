// The fake AI service's own endpoints: its request log and scripting over HTTP, for tests that
// cannot reach the C++ object (browser tests against `kelvra-fake-ai`).
//
// POST /__fake/script options:
//   status        HTTP status (200). A stream with a non-2xx status is refused at its start, which
//                 the client reports by status (a 429 with the wait its Retry-After header or its
//                 message names).
//   retryAfter    a Retry-After header on a refused reply (sent as given: seconds, or any text).
//   errorMessage  a failure with this message: on a 2xx stream an "error" event after "start" (the
//                 client passes it on verbatim); otherwise {ok: false, error: CODE, message}.
//   body          stream: the answer to stream (a string, or {answer, citedPages, tokensIn});
//                 other routes: the response body, an object without `ok` being the `data` of a
//                 successful envelope. Without it the default answer is built from the request.
//   times         how many replies in a row (1).
//   tokenDelayMs  pause between streamed tokens (20), or before a JSON route's answer (0).
#include <httplib.h>

#include <algorithm>

#include "support/fake_ai_answers.h"
#include "support/fake_ai_service.h"

namespace kelvra::test {

using nlohmann::json;

namespace {

// Where a scripted reply of each route goes.
std::string route_key(const std::string& route) {
    if (route == "stream") return FakeAiService::kChatStream;
    if (route == "summary" || route == "qa" || route == "vision") return FakeAiService::chat_mode_route(route);
    if (route == "classify") return FakeAiService::kClassify;
    if (route == "detectPii") return FakeAiService::kDetectPii;
    if (route == "models") return FakeAiService::kServiceModels;
    return "";
}

// The machine code an error envelope carries for a status.
std::string error_code(int status) {
    if (status == 429) return "RATE_LIMITED";
    if (status == 402) return "BALANCE_EXHAUSTED";
    if (status == 400) return "BAD_REQUEST";
    if (status == 401 || status == 403) return "UNAUTHORIZED";
    return "UPSTREAM_ERROR";
}

bool is_success(int status) { return status >= 200 && status < 300; }

// `body` of a JSON route: sent as it is, except that a successful reply whose body is an object
// without `ok` is taken as the envelope's `data`.
json json_route_body(const json& body, int status) {
    if (is_success(status) && body.is_object() && !body.contains("ok"))
        return {{"ok", true}, {"data", body}, {"meta", json::object()}};
    return body;
}

struct ScriptSpec {
    std::string route;
    int status = 200;
    std::optional<json> body;
    std::optional<std::string> error_message;
    std::optional<std::string> retry_after;
    std::chrono::milliseconds delay{0};
    bool has_delay = false;
};

FakeReply with_retry_after(FakeReply r, const ScriptSpec& spec) {
    if (spec.retry_after) r.headers.emplace_back("Retry-After", *spec.retry_after);
    return r;
}

// A stream reply: an error event when `errorMessage` is given with a 2xx status, a refusal for
// other statuses, else the given answer (a string, or {answer, citedPages, tokensIn}) or the
// default one, token by token.
FakeReply stream_reply(const ScriptSpec& spec) {
    if (!is_success(spec.status)) {
        json body = spec.body.value_or(json{{"ok", false},
                                            {"error", error_code(spec.status)},
                                            {"message", spec.error_message.value_or("Request failed")}});
        return with_retry_after(FakeReply::json(body, spec.status), spec);
    }
    if (spec.error_message) {
        auto r = FakeReply::sse({sse_event("start", {{"correlationId", "c_fake"}}),
                                 sse_event("error", {{"message", *spec.error_message}})});
        r.part_delay = spec.delay;
        return r;
    }
    auto delay = spec.has_delay ? spec.delay : std::chrono::milliseconds(20);
    if (spec.body) {
        const json& b = *spec.body;
        std::string answer = b.is_string() ? b.get<std::string>() : b.value("answer", std::string());
        std::vector<int> cited = b.is_object() && b.contains("citedPages") ? b["citedPages"].get<std::vector<int>>()
                                                                          : std::vector<int>{1};
        int tokens_in = b.is_object() ? b.value("tokensIn", 120) : 120;
        return streamed_answer(answer, cited, tokens_in, delay);
    }
    FakeReply r;
    r.build = [delay](const RecordedRequest& request) {
        json body = request.json_body();
        if (!body.is_object()) body = json::object();
        auto a = fake_answers::answer_question(body.value("question", std::string()),
                                               body.contains("chunks") ? body["chunks"] : json::array());
        return streamed_answer(a.text, a.cited_pages, fake_answers::estimate_tokens(request.body), delay);
    };
    return r;
}

// A JSON route's reply: the error envelope for `errorMessage`, the given body, or the default
// answer, after `tokenDelayMs`.
FakeReply json_reply(const ScriptSpec& spec, const std::function<FakeReply(const RecordedRequest&)>& fallback) {
    FakeReply r;
    if (spec.error_message) {
        r = FakeReply::json(
            {{"ok", false}, {"error", error_code(spec.status)}, {"message", *spec.error_message}}, spec.status);
    } else if (spec.body) {
        r = FakeReply::json(json_route_body(*spec.body, spec.status), spec.status);
    } else {
        auto delay = spec.delay;
        int status = spec.status;
        r.build = [fallback, delay, status, spec](const RecordedRequest& request) {
            FakeReply built = fallback(request);
            built.delay = delay;
            if (!is_success(status)) built.status = status;
            return with_retry_after(std::move(built), spec);
        };
        return r;
    }
    r.delay = spec.delay;
    return with_retry_after(std::move(r), spec);
}

ScriptSpec parse_spec(const json& j) {
    if (!j.is_object()) throw std::invalid_argument("expected a JSON object");
    ScriptSpec spec;
    spec.route = j.value("route", std::string());
    if (route_key(spec.route).empty())
        throw std::invalid_argument("route must be stream, summary, qa, vision, classify or models");
    if (j.contains("status")) spec.status = j.at("status").get<int>();
    if (j.contains("body") && !j["body"].is_null()) spec.body = j["body"];
    if (j.contains("errorMessage") && !j["errorMessage"].is_null())
        spec.error_message = j["errorMessage"].get<std::string>();
    if (j.contains("retryAfter") && !j["retryAfter"].is_null()) {
        const json& v = j["retryAfter"];
        spec.retry_after = v.is_string() ? v.get<std::string>() : v.dump();
    }
    if (j.contains("tokenDelayMs")) {
        spec.delay = std::chrono::milliseconds(std::max(0, j.at("tokenDelayMs").get<int>()));
        spec.has_delay = true;
    }
    return spec;
}

json log_entry(const RecordedRequest& r) {
    json body = r.body.empty() ? json(nullptr) : json::parse(r.body, nullptr, false);
    if (body.is_discarded()) body = nullptr;
    std::string path = r.path + (r.op.empty() ? "" : "?op=" + r.op);
    return {{"method", r.method},
            {"path", path},
            {"body", body},
            {"time", r.received_ms},
            {"closedByClient", r.closed_by_client}};
}

}  // namespace

void FakeAiService::handle_control(const httplib::Request& req, httplib::Response& res) {
    auto answer = [&](const json& body, int status = 200) {
        res.status = status;
        res.set_content(body.dump(), "application/json");
    };
    if (req.method == "GET" && req.path == "/__fake/log") {
        json entries = json::array();
        for (const auto& r : requests()) entries.push_back(log_entry(r));
        return answer(entries);
    }
    if (req.method == "POST" && req.path == "/__fake/reset") {
        reset();
        return answer({{"ok", true}});
    }
    if (req.method == "POST" && req.path == "/__fake/script") {
        try {
            json j = json::parse(req.body);
            ScriptSpec spec = parse_spec(j);
            int times = j.value("times", 1);
            if (times < 1) throw std::invalid_argument("times must be at least 1");
            std::string key = route_key(spec.route);
            auto fallback = [key](const RecordedRequest& request) {
                // The route's default answer: the chat modes share one endpoint.
                std::string route = key.starts_with(kChat) ? std::string(kChat) : key;
                return default_reply(route, request);
            };
            for (int i = 0; i < times; ++i)
                script(key, spec.route == "stream" ? stream_reply(spec) : json_reply(spec, fallback));
            return answer({{"ok", true}, {"queued", times}});
        } catch (const std::exception& e) {
            return answer({{"ok", false}, {"error", e.what()}}, 400);
        }
    }
    answer({{"ok", false}, {"error", "No such control endpoint"}}, 404);
}

}  // namespace kelvra::test
