#pragma once
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace kelvra::test {

// Something the fake waits for before it goes on answering; the test opens it.
class Gate {
public:
    void open();
    // Waits until opened; gives up (and goes on) after `limit`, so a failing test cannot hang.
    bool wait(std::chrono::milliseconds limit = std::chrono::seconds(20));

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool open_ = false;
};

struct RecordedRequest;

// One scripted answer.
struct FakeReply {
    int status = 200;
    std::string content_type = "application/json";
    // The body. More than one part (or `chunked`) sends them one by one as chunks of a streamed
    // body, with `part_delay` between them and `gates[i]` waited for before part i.
    std::vector<std::string> parts;
    bool chunked = false;
    std::chrono::milliseconds delay{0};  // before the response starts
    std::chrono::milliseconds part_delay{0};
    std::shared_ptr<Gate> hold;  // waited for before the response starts
    std::map<std::size_t, std::shared_ptr<Gate>> gates;
    bool cut = false;  // drop the connection after the last part instead of ending the body
    std::vector<std::pair<std::string, std::string>> headers;  // extra response headers (Set-Cookie)
    // When set, the reply is built from the request as it arrives (the default answer with
    // other timing, say) and the fields above are ignored.
    std::function<FakeReply(const RecordedRequest&)> build;

    static FakeReply json(const nlohmann::json& body, int status = 200);
    static FakeReply text(std::string body, std::string content_type, int status);
    // A server-sent-events body in the given pieces (cut anywhere, even inside a character).
    static FakeReply sse(std::vector<std::string> parts);
};

// One SSE event as the service frames it.
std::string sse_event(const std::string& type, const nlohmann::json& data);
// A streamed answer as the service sends it: "start", one "token" event per word (with the white
// space before it), then "complete" with the answer, its cited pages and token counts.
FakeReply streamed_answer(const std::string& answer, const std::vector<int>& cited_pages, int tokens_in,
                          std::chrono::milliseconds token_delay = std::chrono::milliseconds(20));
// `text` cut at the given byte offsets.
std::vector<std::string> split_at(const std::string& text, std::vector<std::size_t> offsets);

struct RecordedRequest {
    std::string route;  // "POST /api/ai/chat", "POST /api/ai?op=chat-stream", "GET /api/v1/models"
    std::string method, path, op, body;
    std::map<std::string, std::string> headers;  // lower-case names
    std::chrono::steady_clock::time_point received;
    std::chrono::steady_clock::time_point answered;  // when the handler finished (streams: the last part)
    std::int64_t received_ms = 0;   // wall clock, milliseconds since the epoch
    bool closed_by_client = false;  // the client hung up before a streamed body was complete
    nlohmann::json json_body() const;
};

// The answer a route ("POST /api/ai/chat", …) gets when nothing is scripted for it, built from
// the request: answers quote the chunks sent, summaries list their first sentences, and so on.
FakeReply default_reply(const std::string& route, const RecordedRequest& request);

// The maker's AI service and the provider's public model list, on 127.0.0.1. Every endpoint
// has a plausible default answer built from the request; tests script the next answers per route
// and read back what arrived, with timestamps taken as each request came in.
//
// Browser tests do the same over HTTP (these requests are not logged):
//   GET  /__fake/log     every request so far: [{method, path, body (JSON or null), time (ms since
//                        the epoch), closedByClient}]
//   POST /__fake/reset   forgets the log and every scripted reply
//   POST /__fake/script  {route, status?, body?, errorMessage?, times?, tokenDelayMs?} queues the
//                        next `times` (1) replies of a route: "stream", "summary", "qa" and "vision"
//                        (the document chat by mode), "classify", "detectPii", "models"; the options are
//                        described in fake_ai_control.cpp.
class FakeAiService {
public:
    explicit FakeAiService(int port = 0);  // 0: any free port
    ~FakeAiService();
    FakeAiService(const FakeAiService&) = delete;
    FakeAiService& operator=(const FakeAiService&) = delete;

    int port() const { return port_; }
    std::string url() const;           // the AI service base, "http://127.0.0.1:PORT"
    std::string provider_url() const;  // the provider's API base, url() + "/api/v1"

    // The next request on `route` gets `reply` (first scripted, first used).
    void script(const std::string& route, FakeReply reply);
    // The answer once no scripted one is left.
    void set_default(const std::string& route, FakeReply reply);
    // Forgets the log and the scripted replies (not the defaults set above).
    void reset();
    // The route of document chat requests in one mode ("qa", "summary", "vision"): scripted
    // replies there go before those of kChat.
    static std::string chat_mode_route(const std::string& mode);

    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requests(const std::string& route) const;
    // Waits (without polling) until `n` requests have come in; false after `limit`.
    bool wait_for_requests(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(20)) const;
    // Waits until `n` requests have been answered completely.
    bool wait_for_answers(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(20)) const;

    static constexpr const char* kChat = "POST /api/ai/chat";
    static constexpr const char* kChatStream = "POST /api/ai?op=chat-stream";
    static constexpr const char* kExtractFigure = "POST /api/ai/extract-figure";
    static constexpr const char* kExtractTable = "POST /api/ai/extract-table";
    static constexpr const char* kClassify = "POST /api/ai/classify-document";
    static constexpr const char* kDetectPii = "POST /api/ai/detect-pii";
    static constexpr const char* kAnalyzeImages = "POST /api/ai?op=batch-analyze-images";
    static constexpr const char* kServiceModels = "GET /api/models";
    static constexpr const char* kProviderModels = "GET /api/v1/models";

private:
    void handle(const httplib::Request& req, httplib::Response& res);
    void handle_control(const httplib::Request& req, httplib::Response& res);
    FakeReply next_reply(const std::string& route, const RecordedRequest& request);
    // Counts the request as answered, unless the log was reset since it came in.
    void mark_answered(std::size_t index, std::uint64_t generation, bool closed_by_client = false);

    std::unique_ptr<httplib::Server> server_;
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    mutable std::condition_variable cv_;
    std::map<std::string, std::deque<FakeReply>> scripted_;
    std::map<std::string, FakeReply> defaults_;
    std::vector<RecordedRequest> log_;
    std::size_t answered_ = 0;
    std::uint64_t generation_ = 0;  // bumped by reset()
    std::vector<std::shared_ptr<Gate>> gates_;  // opened at shutdown so no handler stays stuck
};

}  // namespace kelvra::test
