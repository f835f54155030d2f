/*
 * A loopback HTTP server that records each request outside its control paths and answers with
 * canned or generated replies. handle logs the request, next_reply picks the reply, and handle
 * sends it whole or part by part, then marks the log entry as answered. Server threads and test
 * threads share the log, the script queues and the defaults under mutex_, and cv_ wakes tests
 * waiting for the log to grow or an answer to finish. Gates let a test hold a reply at a chosen
 * point; the destructor opens the ones it knows of so that waiting handlers can end.
 */
#include "support/fake_ai_service.h"

#include <httplib.h>

#include "support/fake_ai_answers.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <sstream>

namespace kelvra::test {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

void Gate::open() {
    {
        std::lock_guard lock(mutex_);
        open_ = true;
    }
    cv_.notify_all();
}

bool Gate::wait(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    // An already open gate returns at once; false means the limit passed with the gate still shut.
    return cv_.wait_for(lock, limit, [this] { return open_; });
}

FakeReply FakeReply::json(const nlohmann::json& body, int status) {
    FakeReply r;
    r.status = status;
    r.parts = {body.dump()};
    return r;
}

FakeReply FakeReply::text(std::string body, std::string content_type, int status) {
    FakeReply r;
    r.status = status;
    r.content_type = std::move(content_type);
    r.parts = {std::move(body)};
    return r;
}

FakeReply FakeReply::sse(std::vector<std::string> parts) {
    FakeReply r;
    r.content_type = "text/event-stream";
    r.parts = std::move(parts);
    r.chunked = true;
    return r;
}

std::string sse_event(const std::string& type, const nlohmann::json& data) {
    // dump() without indentation escapes line breaks inside strings, so the JSON fits on the one
    // "data:" line; the empty line ends the event.
    return "event: " + type + "\ndata: " + data.dump() + "\n\n";
}

// Joined, the parts give the text again. "abcdef" with offsets 4, 2, 2, 9 splits at 2, 4 and 6:
// the repeat is skipped, 9 is clamped to the length, and the rest after the last cut is added even
// when empty, giving "ab", "cd", "ef", "".
std::vector<std::string> split_at(const std::string& text, std::vector<std::size_t> offsets) {
    std::sort(offsets.begin(), offsets.end());
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (auto at : offsets) {
        at = std::min(at, text.size());
        if (at <= from) continue;
        parts.push_back(text.substr(from, at - from));
        from = at;
    }
    parts.push_back(text.substr(from));
    return parts;
}

// An answer of two tokens becomes four events: start, two tokens, and complete, which repeats the
// whole answer. tokensOut is the number of token events, while tokensIn is whatever the caller
// passes.
FakeReply streamed_answer(const std::string& answer, const std::vector<int>& cited_pages, int tokens_in,
                          std::chrono::milliseconds token_delay) {
    std::vector<std::string> parts{sse_event("start", {{"correlationId", "c_fake"}})};
    auto tokens = fake_answers::tokens_of(answer);
    for (const auto& t : tokens) parts.push_back(sse_event("token", {{"token", t}}));
    parts.push_back(sse_event("complete", {{"answer", answer},
                                           {"citedPages", cited_pages},
                                           {"tokensIn", tokens_in},
                                           {"tokensOut", static_cast<int>(tokens.size())}}));
    auto r = FakeReply::sse(std::move(parts));
    r.part_delay = token_delay;
    return r;
}

// With exceptions off, a body that is not valid JSON gives a discarded value, for which
// is_object() is false; callers test that before reading members.
json RecordedRequest::json_body() const { return json::parse(body, nullptr, false); }

namespace {

// --- plausible answers for manual trials and end-to-end tests ---

json envelope(json data) { return json{{"ok", true}, {"data", std::move(data)}, {"meta", json::object()}}; }

// Expects an object, which default_reply ensures. The mode decides first; the suggestion prompt is
// recognised only outside the summary and vision modes, and anything else is answered as a
// question. Summaries and suggestions keep the preset citation of page 1.
FakeReply chat_reply(const json& body) {
    std::string mode = body.value("mode", std::string());
    std::string question = body.value("question", std::string());
    json chunks = body.contains("chunks") ? body["chunks"] : json::array();
    std::string answer;
    std::vector<int> cited{1};
    if (mode == "summary") {
        answer = fake_answers::summarize(chunks);
    } else if (mode == "vision") {
        auto a = fake_answers::describe_images(question, body.contains("images") ? body["images"] : json::array());
        answer = a.text;
        cited = a.cited_pages;
    } else if (fake_answers::is_suggestion_prompt(question)) {
        answer = fake_answers::suggested_questions(question);
    } else {
        auto a = fake_answers::answer_question(question, chunks);
        answer = a.text;
        cited = a.cited_pages;
    }
    int tokens_in = fake_answers::estimate_tokens(body.dump());
    int tokens_out = static_cast<int>(fake_answers::tokens_of(answer).size());
    return FakeReply::json(
        envelope({{"answer", answer}, {"citedPages", cited}, {"tokensIn", tokens_in}, {"tokensOut", tokens_out}}));
}

}  // namespace

FakeReply default_reply(const std::string& route, const RecordedRequest& request) {
    json body = request.json_body();
    // An unreadable body becomes an empty object, so the lookups below fall back to their defaults
    // instead of throwing.
    if (!body.is_object()) body = json::object();
    if (route == FakeAiService::kChat) return chat_reply(body);
    if (route == FakeAiService::kChatStream) {
        auto a = fake_answers::answer_question(body.value("question", std::string()),
                                               body.contains("chunks") ? body["chunks"] : json::array());
        return streamed_answer(a.text, a.cited_pages, fake_answers::estimate_tokens(body.dump()));
    }
    if (route == FakeAiService::kExtractFigure)
        return FakeReply::json(envelope({{"explanation", "A line chart rising from 1 to 3."},
                                         {"csvData", "x,y\n1,1\n2,2\n3,3\n"}}));
    if (route == FakeAiService::kExtractTable)
        return FakeReply::json(envelope({{"csv", "Name,Value\nAlpha,1\nBeta,2\n"}}));
    if (route == FakeAiService::kClassify)
        return FakeReply::json(envelope(fake_answers::classify(body.value("sampleText", std::string()))));
    if (route == FakeAiService::kDetectPii) {
        // Words with an "@" pass for e-mail addresses.
        json entities = json::array();
        if (body.contains("chunks") && body["chunks"].is_array())
            for (const auto& c : body["chunks"]) {
                std::istringstream words(c.value("text", std::string()));
                std::string w;
                while (words >> w)
                    if (w.find('@') != std::string::npos)
                        entities.push_back({{"type", "EMAIL"},
                                            {"value", w},
                                            {"redactedValue", "[EMAIL]"},
                                            {"page", c.value("page", 1)},
                                            {"confidence", 0.95}});
            }
        return FakeReply::json(envelope({{"hasPii", !entities.empty()},
                                         {"riskLevel", entities.empty() ? "none" : "medium"},
                                         {"entities", entities}}));
    }
    if (route == FakeAiService::kAnalyzeImages) {
        json results = json::array();
        if (body.contains("images") && body["images"].is_array())
            for (const auto& i : body["images"])
                results.push_back({{"pageNumber", i.value("pageNumber", 1)},
                                   {"ocrText", "Recognised text of the page."},
                                   {"description", "A page with text."}});
        return FakeReply::json({{"results", results}, {"statistics", {{"processed", results.size()}}}});
    }
    if (route == FakeAiService::kServiceModels)
        return FakeReply::json(envelope(json::array(
            {{{"id", "zai-org-glm-5"},
              {"name", "GLM 5"},
              {"description", "198k context, reasoning & code \u2014 flagship Venice model"},
              {"contextLength", 198000},
              {"capabilities", {{"functionCalling", true}, {"reasoning", true}, {"code", true}}},
              {"privacy", "private"}},
             {{"id", "google-gemma-4-26b-a4b-it"},
              {"name", "Google Gemma 4 26B A4B"},
              {"description", "Recommended Gemma 4 \u2014 vision-capable MoE flagship"},
              {"contextLength", 198000},
              {"capabilities", {{"vision", true}, {"reasoning", true}}},
              {"privacy", "private"}},
             {{"id", "claude-sonnet-4-6"},
              {"name", "Claude Sonnet 4.6 (Anthropic)"},
              {"description", "1M context, great price/performance ratio"},
              {"contextLength", 1000000},
              {"capabilities", {{"vision", true}, {"reasoning", true}, {"code", true}}},
              {"privacy", "anonymized"}}})));
    if (route == FakeAiService::kProviderModels)
        return FakeReply::json({{"data",
                                 {{{"id", "zai-org-glm-5"}, {"type", "chat"}, {"context_length", 198000}},
                                  {{"id", "llama-3.3-70b"}, {"type", "chat"}, {"context_length", 128000}},
                                  {{"id", "flux-dev"}, {"type", "image"}}}}});
    return FakeReply::json({{"ok", false}, {"error", "NOT_FOUND"}, {"message", "No such endpoint"}}, 404);
}


FakeAiService::FakeAiService(int port) : server_(std::make_unique<httplib::Server>()) {
    // A handler blocked on a gate, a delay or a slow stream keeps its thread, so the pool must
    // exceed the number of replies a test holds at once, or further requests wait in the queue.
    server_->new_task_queue = [] { return new httplib::ThreadPool(24); };
    auto handler = [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); };
    server_->Get(".*", handler);
    server_->Post(".*", handler);
    // Port 0 asks for any free port. Binding happens here rather than in the thread, so port_ is
    // known and a failure can be thrown before a thread exists.
    port_ = port == 0 ? server_->bind_to_any_port("127.0.0.1") : (server_->bind_to_port("127.0.0.1", port) ? port : -1);
    if (port_ <= 0) throw std::runtime_error("fake AI service: cannot listen on 127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() only reaches a server that is already accepting; httplib has no ready signal.
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeAiService::~FakeAiService() {
    {
        // Opens the gates of replies already handed to handlers and of those still queued, because
        // the join below waits for handlers, and one stuck on a gate would hold it up.
        std::lock_guard lock(mutex_);
        for (auto& g : gates_) g->open();
        for (auto& [route, replies] : scripted_)
            for (auto& r : replies) {
                if (r.hold) r.hold->open();
                for (auto& [i, g] : r.gates) g->open();
            }
    }
    // listen_after_bind returns only once the server is stopped, so stop() has to come before the
    // join; joining keeps handlers from using members that are being destroyed.
    server_->stop();
    thread_.join();
}

std::string FakeAiService::url() const { return "http://127.0.0.1:" + std::to_string(port_); }
std::string FakeAiService::provider_url() const { return url() + "/api/v1"; }

void FakeAiService::script(const std::string& route, FakeReply reply) {
    std::lock_guard lock(mutex_);
    scripted_[route].push_back(std::move(reply));
}

void FakeAiService::set_default(const std::string& route, FakeReply reply) {
    std::lock_guard lock(mutex_);
    defaults_[route] = std::move(reply);
}

std::vector<RecordedRequest> FakeAiService::requests() const {
    std::lock_guard lock(mutex_);
    return log_;
}

std::vector<RecordedRequest> FakeAiService::requests(const std::string& route) const {
    std::lock_guard lock(mutex_);
    std::vector<RecordedRequest> out;
    // The logged route carries no chat mode, so a key from chat_mode_route finds nothing here;
    // filter on kChat instead.
    for (const auto& r : log_)
        if (r.route == route) out.push_back(r);
    return out;
}

bool FakeAiService::wait_for_requests(std::size_t n, std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, limit, [&] { return log_.size() >= n; });
}

bool FakeAiService::wait_for_answers(std::size_t n, std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, limit, [&] { return answered_ >= n; });
}

std::string FakeAiService::chat_mode_route(const std::string& mode) { return std::string(kChat) + "#" + mode; }

void FakeAiService::reset() {
    {
        std::lock_guard lock(mutex_);
        log_.clear();
        scripted_.clear();
        answered_ = 0;
        // Requests still being answered hold the old number, so mark_answered ignores them.
        // Defaults set by set_default survive a reset.
        ++generation_;
    }
    cv_.notify_all();
}

// Order of preference: script for the chat mode, script for the route, default from set_default,
// built-in answer. A reply with a build function is then replaced by what that returns.
FakeReply FakeAiService::next_reply(const std::string& route, const RecordedRequest& request) {
    std::unique_lock lock(mutex_);
    auto take = [&](const std::string& key) -> std::optional<FakeReply> {
        auto it = scripted_.find(key);
        if (it == scripted_.end() || it->second.empty()) return std::nullopt;
        FakeReply r = std::move(it->second.front());
        it->second.pop_front();
        return r;
    };
    std::optional<FakeReply> chosen;
    if (route == kChat)
        if (json body = request.json_body(); body.is_object() && body.contains("mode") && body["mode"].is_string())
            chosen = take(chat_mode_route(body["mode"].get<std::string>()));
    if (!chosen) chosen = take(route);
    if (!chosen)
        if (auto d = defaults_.find(route); d != defaults_.end()) chosen = d->second;
    FakeReply reply;
    if (chosen) {
        reply = std::move(*chosen);
    } else {
        lock.unlock();
        reply = default_reply(route, request);
        lock.lock();
    }
    if (reply.build) {
        // Moved out first because the assignment overwrites the reply that owns the function. The
        // lock is released since build is caller-supplied and may call methods such as requests()
        // that take mutex_.
        auto build = std::move(reply.build);
        lock.unlock();
        reply = build(request);
        lock.lock();
    }
    // Registered after build, since the built reply may bring its own gates; the destructor needs
    // them to free a waiting handler.
    if (reply.hold) gates_.push_back(reply.hold);
    for (auto& [i, g] : reply.gates) gates_.push_back(g);
    return reply;
}

void FakeAiService::mark_answered(std::size_t index, std::uint64_t generation, bool closed_by_client) {
    {
        std::lock_guard lock(mutex_);
        // After a reset the index may belong to a newer request: an old request at index 0 must
        // not mark the new entry 0 as answered.
        if (generation != generation_ || index >= log_.size()) return;
        log_[index].answered = Clock::now();
        log_[index].closed_by_client = closed_by_client;
        ++answered_;
    }
    cv_.notify_all();
}

void FakeAiService::handle(const httplib::Request& req, httplib::Response& res) {
    if (req.path.starts_with("/__fake/")) {
        handle_control(req, res);
        return;
    }
    RecordedRequest rec;
    rec.received = Clock::now();
    rec.received_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
    rec.method = req.method;
    rec.path = req.path;
    rec.op = req.has_param("op") ? req.get_param_value("op") : "";
    // Only op joins the route; other query parameters are left out. A POST to /a with op=b gives
    // "POST /a?op=b".
    rec.route = req.method + " " + req.path + (rec.op.empty() ? "" : "?op=" + rec.op);
    rec.body = req.body;
    for (const auto& [k, v] : req.headers) {
        std::string key = k;
        for (auto& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        rec.headers[key] = v;
    }
    std::size_t index;
    std::uint64_t generation;
    {
        std::lock_guard lock(mutex_);
        index = log_.size();
        generation = generation_;
        // Logged before a reply is chosen or held, so a test can wait for the request to arrive
        // and then open its gate.
        log_.push_back(rec);
    }
    cv_.notify_all();

    // Shared because the content provider below runs after handle has returned.
    auto reply = std::make_shared<FakeReply>(next_reply(rec.route, rec));
    if (reply->hold) reply->hold->wait();
    if (reply->delay.count() > 0) std::this_thread::sleep_for(reply->delay);
    res.status = reply->status;
    for (const auto& [name, value] : reply->headers) res.set_header(name, value);

    // Part gates and part_delay act only on the streamed path; a single unchunked part skips them.
    if (!reply->chunked && reply->parts.size() <= 1 && !reply->cut) {
        res.set_content(reply->parts.empty() ? std::string() : reply->parts.front(), reply->content_type.c_str());
        // httplib sends the content after this handler returns, so the request counts as answered
        // slightly before the client has the bytes.
        mark_answered(index, generation);
        return;
    }
    res.set_chunked_content_provider(
        reply->content_type,
        [this, reply, index, generation](std::size_t, httplib::DataSink& sink) {
            for (std::size_t i = 0; i < reply->parts.size(); ++i) {
                // Gate i holds back part i, after the parts before it have been written; the pause
                // comes after the gate and not before the first part.
                if (auto g = reply->gates.find(i); g != reply->gates.end()) g->second->wait();
                if (i > 0 && reply->part_delay.count() > 0) std::this_thread::sleep_for(reply->part_delay);
                const auto& part = reply->parts[i];
                // In chunked encoding a zero-length chunk ends the body, so an empty part is
                // skipped, though its gate and pause still apply. A failed write is recorded as
                // the client having closed the connection.
                if (!part.empty() && !sink.write(part.data(), part.size())) {
                    mark_answered(index, generation, true);
                    return false;
                }
            }
            mark_answered(index, generation);
            if (reply->cut) return false;  // the connection drops without the closing chunk
            sink.done();
            return true;
        });
}

}  // namespace kelvra::test
