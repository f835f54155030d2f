// Streaming answers: SSE framing however the bytes arrive, the end-of-stream and start-failure
// texts, and silent cancellation.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ai/chat_streams.h"
#include "ai/sse_parser.h"
#include "ai/stream_chat.h"
#include "ai_fixture.h"
#include "core/event_bus.h"

using namespace kelvra;
using namespace kelvra::test;
using nlohmann::json;

namespace {

// Feeds server-sent-event text to the parser, to the streaming client and to the event layer above
// it, and checks what comes out. The parser tests cut the same bytes at different places and want
// the same events. The client tests script a reply on a fake service, go through run() and compare
// the tokens, completion and errors it gathered. The last two tests start a stream through
// ChatStreams and watch the event bus, where a mutex and condition variable join the subscriber to
// the test's thread. Where a cancel must come mid-answer, a gate holds back the later part of the
// reply.
struct Outcome {
    std::vector<std::string> tokens;
    std::optional<ai::StreamResult> complete;
    // A list rather than an optional, so that an error reported twice would fail a comparison with
    // a one-element vector.
    std::vector<std::string> errors;
};

// A "qa" request with one chunk of page 1. SendsTheRequestFieldsOfEachMode compares the JSON made
// from these exact values, so a change here has to be repeated there.
ai::StreamChatRequest question(const std::string& q = "What is this about?") {
    ai::StreamChatRequest r;
    r.mode = "qa";
    r.question = q;
    r.model = "zai-org-glm-5";
    r.temperature = 0.3;
    r.chunks = {{"Page one text.", 1}};
    return r;
}

// Depends on stream_chat() finishing its callbacks before it returns: they write into the local
// Outcome by reference, and the result is handed back straight after the call.
Outcome run(AiWiring& w, const core::CancellationToken& cancel = {},
            std::function<void(const std::string&)> also_on_token = nullptr) {
    Outcome o;
    ai::StreamCallbacks cb;
    cb.on_token = [&](const std::string& t) {
        // Recorded before the extra callback runs, so a token whose callback cancels the stream
        // still counts as delivered.
        o.tokens.push_back(t);
        if (also_on_token) also_on_token(t);
    };
    cb.on_complete = [&](const ai::StreamResult& r) { o.complete = r; };
    cb.on_error = [&](const std::string& m) { o.errors.push_back(m); };
    w.client.stream_chat(question(), cb, cancel);
    return o;
}

// Four events: start, two tokens and complete. The token texts "Hel" and "lö wörld" join to the
// answer "Hellö wörld", and the ö gives the cutting tests a character of more than one byte.
const std::string kAnswerBody = sse_event("start", {{"correlationId", "c_1"}}) +
                                sse_event("token", {{"token", "Hel"}}) + sse_event("token", {{"token", "lö wörld"}}) +
                                sse_event("complete", {{"answer", "Hellö wörld"},
                                                       {"citedPages", {2, 5}},
                                                       {"tokensIn", 321},
                                                       {"tokensOut", 4}});

}  // namespace

// Parses the body in one piece for reference, then in two pieces for each cut, and compares type
// and data event by event.
TEST(SseParser, TheSameEventsComeOutWhereverTheBytesAreCut) {
    ai::SseParser whole;
    auto expected = whole.feed(kAnswerBody);
    // Fatal on a wrong count, because the next lines index into the vector.
    ASSERT_EQ(expected.size(), 4u);
    EXPECT_EQ(expected[1].type, "token");
    EXPECT_EQ(expected[1].data, R"({"token":"Hel"})");
    // Every single cut, including inside "\n\n" and inside the two-byte "ö".
    for (std::size_t cut = 0; cut <= kAnswerBody.size(); ++cut) {
        // A new parser for each cut, since a parser keeps unfinished bytes between feeds and would
        // carry them into the next round.
        ai::SseParser p;
        // The loop runs from 0 to size() inclusive, so at the two ends one of the feeds is empty
        // and must neither add nor lose an event.
        auto events = p.feed(std::string_view(kAnswerBody).substr(0, cut));
        auto rest = p.feed(std::string_view(kAnswerBody).substr(cut));
        events.insert(events.end(), rest.begin(), rest.end());
        // The sizes must agree before the loop below indexes both vectors with the same i.
        ASSERT_EQ(events.size(), expected.size()) << "cut at " << cut;
        for (std::size_t i = 0; i < events.size(); ++i) {
            EXPECT_EQ(events[i].type, expected[i].type) << "cut at " << cut;
            EXPECT_EQ(events[i].data, expected[i].data) << "cut at " << cut;
        }
    }
}

TEST(SseParser, BlocksFollowTheFramingRules) {
    // One feed with five blocks that gives two events: the first and the fourth block. The second
    // and third have no data, and the fifth lacks its closing blank line.
    ai::SseParser p;
    auto events = p.feed(
        "data: {\"a\":1}\n\n"                       // no event line: "message"
        "event: token\n\n"                           // no data: skipped
        "\n\n"                                       // blank: skipped
        "event: token\ndata: 1\ndata: {\"b\":2}\n\n"  // a later data line replaces an earlier one
        "event: complete\ndata: {\"answer\":\"x\"}");  // unfinished: stays buffered
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].type, "message");
    EXPECT_EQ(events[1].type, "token");
    EXPECT_EQ(events[1].data, "{\"b\":2}");
    // The unfinished block is kept byte for byte, so a later feed can still complete it.
    EXPECT_EQ(p.pending(), "event: complete\ndata: {\"answer\":\"x\"}");
}

// Line ends and field forms that servers write: LF or CRLF (also mixed, and a CRLF cut between
// reads), "data:" and "event:" with or without their one space, comment lines.
TEST(SseParser, LineEndsAndFieldForms) {
    // Each body is parsed at each cut position, which also puts a cut between the \r and \n of a
    // CRLF. In "data:  x" two spaces follow the colon and one is dropped, leaving " x". In the
    // comment case the keep-alive block has no data and gives no event, while the id and retry
    // lines leave the "c" event as it is.
    struct Case {
        const char* what;
        std::string body;
        std::vector<std::pair<std::string, std::string>> events;  // type, data
    } cases[] = {
        {"LF", "event: token\ndata: {}\n\n", {{"token", "{}"}}},
        {"CRLF", "event: token\r\ndata: {}\r\n\r\n", {{"token", "{}"}}},
        {"no space after the colon", "event:token\ndata:{}\n\n", {{"token", "{}"}}},
        {"only one space is dropped", "data:  x\r\n\r\n", {{"message", " x"}}},
        {"mixed line ends", "data: a\r\n\nevent: e\ndata: b\n\r\n", {{"message", "a"}, {"e", "b"}}},
        {"comments and unknown fields", ": keep-alive\r\n\r\nid: 7\r\ndata: c\r\nretry: 10\r\n\r\n", {{"message", "c"}}},
    };
    for (const auto& c : cases) {
        for (std::size_t cut = 0; cut <= c.body.size(); ++cut) {
            ai::SseParser p;
            auto events = p.feed(std::string_view(c.body).substr(0, cut));
            auto rest = p.feed(std::string_view(c.body).substr(cut));
            events.insert(events.end(), rest.begin(), rest.end());
            // Flattened to pairs so that one comparison covers the number, order, type and data of
            // the events.
            std::vector<std::pair<std::string, std::string>> got;
            for (const auto& e : events) got.emplace_back(e.type, e.data);
            EXPECT_EQ(got, c.events) << c.what << ", cut at " << cut;
        }
    }
}

// An event that never ends is not kept in memory without bound: past the limit the parser stops
// and says so.
TEST(SseParser, AnEventPastTheLimitEndsTheStream) {
    // A limit of 64 bytes. The first event takes 13 and passes; the second feed brings 106 bytes
    // with no blank line, which crosses the limit.
    ai::SseParser p(64);
    EXPECT_EQ(p.feed("data: short\n\n").size(), 1u);
    EXPECT_TRUE(p.feed("data: " + std::string(100, 'x')).empty());
    EXPECT_TRUE(p.overflowed());
    // The oversized text is let go as well as refused, so an overflowed parser holds no buffer.
    EXPECT_TRUE(p.pending().empty());
    EXPECT_TRUE(p.feed("\n\ndata: later\n\n").empty());  // nothing after the overflow
}

// Runs each scripted reply through a client of its own. A stream without a complete event ends in
// one of two texts: kStreamInterrupted if a token had arrived, kStreamNoResponse if none had.
TEST(StreamChat, StreamsEndAsTheServiceEndsThem) {
    const std::string token = sse_event("token", {{"token", "Partial"}});
    const std::string start = sse_event("start", {{"correlationId", "c_1"}});
    // The tokens column also shows where delivery stops. In the error event case the same token is
    // sent before and after the error but listed once, so nothing is delivered after an error. In
    // the skipped events case the token with empty text is missing from the list, so it never
    // reaches the callback.
    struct Case {
        const char* what;
        FakeReply reply;
        std::vector<std::string> tokens;
        bool completes;
        const char* error;  // "" for none
    } cases[] = {
        {"split inside events and characters",
         [&] {
             // The offsets cut the body without regard to event borders, so the client has to join
             // the pieces before it can parse them.
             auto r = FakeReply::sse(split_at(kAnswerBody, {5, 61, 62, 83, 84, 120}));
             r.part_delay = std::chrono::milliseconds(5);  // separate reads on the client
             return r;
         }(),
         {"Hel", "lö wörld"}, true, ""},
        {"all events in one read", FakeReply::sse({kAnswerBody}), {"Hel", "lö wörld"}, true, ""},
        {"tokens but no complete", FakeReply::sse({start, token}), {"Partial"}, false, ai::kStreamInterrupted},
        {"no tokens and no complete", FakeReply::sse({start}), {}, false, ai::kStreamNoResponse},
        {"empty body", FakeReply::sse({""}), {}, false, ai::kStreamNoResponse},
        {"connection dropped after a token",
         [&] {
             // The last part is half an event line, and the connection then breaks off instead of
             // closing normally. The user gets the same text as for a stream that merely lacks its
             // complete event.
             auto r = FakeReply::sse({start, token, "event: tok"});
             r.cut = true;
             return r;
         }(),
         {"Partial"}, false, ai::kStreamInterrupted},
        {"error event", FakeReply::sse({token, sse_event("error", {{"message", "Model overloaded"}}), token}), {"Partial"},
         false, "Model overloaded"},
        {"error event without message", FakeReply::sse({sse_event("error", json::object())}), {}, false, "Stream error"},
        {"bad and unknown events are skipped",
         FakeReply::sse({"event: token\ndata: {oops\n\n", sse_event("progress", {{"p", 1}}),
                         sse_event("token", {{"token", ""}}), kAnswerBody}),
         {"Hel", "lö wörld"}, true, ""},
        {"text after the last blank line is dropped", FakeReply::sse({token, "event: complete\ndata: {}"}), {"Partial"},
         false, ai::kStreamInterrupted},
        {"an event that outgrows the limit and never ends",
         [&] {
             // The 19 bytes of "event: token\ndata: " in front of kMaxSseEventBytes characters put
             // this event over the limit, and no blank line ever ends it.
             auto r = FakeReply::sse({token, "event: token\ndata: " + std::string(ai::kMaxSseEventBytes, 'x'), "more"});
             // Part 2, "more", is held back, so the reply does not end by itself. The client has
             // to stop on the overflow, not on the end of the body.
             r.gates[2] = std::make_shared<Gate>();  // opened only when the fake shuts down
             return r;
         }(),
         {"Partial"}, false, ai::kStreamInterrupted},
    };
    for (auto& c : cases) {
        // New wiring for each case keeps one case's scripted reply away from the next.
        AiWiring w;
        w.fake.script(FakeAiService::kChatStream, c.reply);
        auto o = run(w);
        EXPECT_EQ(o.tokens, c.tokens) << c.what;
        EXPECT_EQ(o.complete.has_value(), c.completes) << c.what;
        // Looks at the first character: "" starts with the terminator and so means that no error
        // is expected.
        if (*c.error) {
            EXPECT_EQ(o.errors, std::vector<std::string>{c.error}) << c.what;
        } else {
            EXPECT_TRUE(o.errors.empty()) << c.what << ": " << (o.errors.empty() ? "" : o.errors[0]);
        }
        // The second condition guards the dereferences below, because the failed expectation on
        // has_value() above does not end the test.
        if (c.completes && o.complete) {
            EXPECT_EQ(o.complete->answer, "Hellö wörld");
            EXPECT_EQ(o.complete->cited_pages, (std::vector<int>{2, 5}));
            EXPECT_EQ(o.complete->tokens_in, 321);
            EXPECT_EQ(o.complete->tokens_out, 4);
        }
    }
}

// Each reply refuses the stream before any event, so no token and no completion may appear, just
// one error text picked by status and, for some statuses, by the message in the body.
TEST(StreamChat, RefusedStartsAndNetworkFailuresHaveTheirOwnTexts) {
    // Builds a 429 reply. An empty retry_after leaves the header out altogether, which is a
    // different case from sending it with an unusable value.
    auto rate_limited = [](const char* message, const char* retry_after) {
        auto r = FakeReply::json({{"message", message}}, 429);
        if (*retry_after) r.headers.emplace_back("Retry-After", retry_after);
        return r;
    };
    // The text without a number, used when neither the header nor the message gives a wait that is
    // accepted.
    constexpr const char* kNoWait = "Rate limit exceeded. Please wait a moment before trying again.";
    struct Case {
        FakeReply reply;
        const char* error;
    } cases[] = {
        {rate_limited("slow down", ""), kNoWait},
        // The wait the service names reaches the text: its header first, else its message.
        {rate_limited("slow down", "5"), "Rate limit exceeded. Please wait 5 seconds before trying again."},
        {rate_limited("Too many requests, wait 42 seconds", ""),
         "Rate limit exceeded. Please wait 42 seconds before trying again."},
        {rate_limited("wait 42 seconds", "7"), "Rate limit exceeded. Please wait 7 seconds before trying again."},
        // Waits out of range or not in whole seconds are not believed.
        {rate_limited("slow down", "3600"), kNoWait},
        {rate_limited("slow down", "0"), kNoWait},
        {rate_limited("slow down", "Wed, 21 Oct 2037 07:28:00 GMT"), kNoWait},
        {rate_limited("wait 42 seconds", "-5"), "Rate limit exceeded. Please wait 42 seconds before trying again."},
        {FakeReply::json({{"message", "no credit"}}, 402), "AI service temporarily unavailable due to balance exhaustion."},
        {FakeReply::json({{"message", "model is required"}}, 400), "Invalid request: model is required"},
        {FakeReply::json({{"error", "x"}}, 400), "Invalid request: Failed to start stream"},
        {FakeReply::json({{"message", "boom"}}, 503), "AI service temporarily unavailable. Please try again in a moment."},
        {FakeReply::json({{"message", "who are you"}}, 401), "Authentication error. Please sign in again."},
        {FakeReply::json({{"message", "forbidden"}}, 403), "Authentication error. Please sign in again."},
        {FakeReply::json({{"message", "I am a teapot"}}, 418), "I am a teapot"},
        {FakeReply::text("<html>Not Found</html>", "text/html", 404), "Failed to start stream"},
    };
    for (auto& c : cases) {
        AiWiring w;
        w.fake.script(FakeAiService::kChatStream, c.reply);
        auto o = run(w);
        EXPECT_TRUE(o.tokens.empty());
        EXPECT_FALSE(o.complete);
        EXPECT_EQ(o.errors, std::vector<std::string>{c.error}) << c.reply.status;
    }

    AiWiring w;
    // Nothing listens on this port, so the connection itself fails and there is no HTTP status to
    // choose a text by.
    ai::ServiceClient nowhere(w.http, "http://127.0.0.1:" + std::to_string(closed_port()));
    ai::AiClient client(nowhere, w.queue);
    std::vector<std::string> errors;
    // The callbacks are given by position: token, complete, error. The first two are null because
    // a failed connection has nothing to report to them.
    client.stream_chat(question(), {nullptr, nullptr, [&](const std::string& m) { errors.push_back(m); }}, {});
    EXPECT_EQ(errors, std::vector<std::string>{"Network error. Please check your internet connection and try again."});
}

// Sends one "qa" and one "chat" request and compares the whole JSON bodies, so a field too many
// fails just like a missing one.
TEST(StreamChat, SendsTheRequestFieldsOfEachMode) {
    AiWiring w;
    // No reply is scripted here, so the fake answers in its own way; the outcome is ignored and
    // just the recorded request matters.
    run(w);
    ai::StreamChatRequest chat;
    chat.mode = "chat";
    chat.question = "And then?";
    chat.model = "deepseek-v3.2";
    chat.temperature = 0.7;
    chat.history = {{"user", "Hi"}, {"assistant", "Hello"}};
    chat.max_output_tokens = 2000;
    chat.web_search = "off";
    chat.web_citations = true;
    chat.reasoning_effort = "high";
    // Without any callbacks the stream still has to run, since only what was sent is examined.
    w.client.stream_chat(chat, {}, {});

    auto sent = w.fake.requests(FakeAiService::kChatStream);
    ASSERT_EQ(sent.size(), 2u);
    // The chunk pair becomes an object with "text" and "page". "knowledgeMode" is present although
    // question() does not set it, and the chat body below has neither that field nor "chunks".
    EXPECT_EQ(sent[0].json_body(), (json{{"mode", "qa"},
                                         {"question", "What is this about?"},
                                         {"model", "zai-org-glm-5"},
                                         {"temperature", 0.3},
                                         {"chunks", {{{"text", "Page one text."}, {"page", 1}}}},
                                         {"knowledgeMode", "document"}}));
    EXPECT_EQ(sent[1].json_body(), (json{{"mode", "chat"},
                                         {"question", "And then?"},
                                         {"model", "deepseek-v3.2"},
                                         {"temperature", 0.7},
                                         {"history", {{{"role", "user"}, {"content", "Hi"}}, {{"role", "assistant"}, {"content", "Hello"}}}},
                                         {"maxOutputTokens", 2000},
                                         {"webSearch", "off"},
                                         {"webCitations", true},
                                         {"reasoningEffort", "high"}}));
    EXPECT_EQ(sent[0].headers["content-type"], "application/json");
    // rfind with start position 0 can match only at the beginning, so this tests for the prefix
    // "c_".
    EXPECT_EQ(sent[0].headers["x-correlation-id"].rfind("c_", 0), 0u);
}

TEST(StreamChat, ACancelledStreamCallsNeitherCallback) {
    // Cancelled by the caller from its token callback, and from another thread while the
    // service holds the rest of the answer.
    for (bool from_callback : {true, false}) {
        AiWiring w;
        auto gate = std::make_shared<Gate>();
        auto reply = FakeReply::sse({sse_event("token", {{"token", "First"}}), sse_event("token", {{"token", "Second"}}),
                                     sse_event("complete", {{"answer", "First Second"}})});
        // Holds back part 1, the "Second" token, and with it the complete event after it. Part 0
        // goes out at once, so exactly one token can arrive before the cancel.
        reply.gates[1] = gate;
        w.fake.script(FakeAiService::kChatStream, reply);

        core::CancellationToken cancel;
        // Releases the cancelling thread once the first token has been delivered, so the cancel
        // cannot come before the stream has begun.
        std::promise<void> first_token;
        std::thread canceller;
        if (!from_callback)
            canceller = std::thread([&, f = first_token.get_future()]() mutable {
                f.wait();
                cancel.cancel();
            });
        bool signalled = false;
        auto started = std::chrono::steady_clock::now();
        auto o = run(w, cancel, [&](const std::string&) {
            if (from_callback) cancel.cancel();
            // A promise can be set only once and throws the second time; the flag keeps a further
            // token from doing that.
            if (!signalled) first_token.set_value(), signalled = true;
        });
        // Joined before the promise and the cancellation token, which the thread uses by
        // reference, go out of scope.
        if (canceller.joinable()) canceller.join();
        EXPECT_EQ(o.tokens, std::vector<std::string>{"First"});
        EXPECT_FALSE(o.complete);
        EXPECT_TRUE(o.errors.empty());
        EXPECT_LT(ms_between(started, std::chrono::steady_clock::now()), 5000) << "did not wait for the held rest";
        // Opened only after run() has returned, so the return cannot be due to the held parts
        // having arrived.
        gate->open();
    }
}

TEST(ChatStreams, TheViewReceivesTokensAndTheAnswerAsEvents) {
    AiWiring w;
    core::EventBus bus;
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::pair<std::string, json>> events;
    // Called from the stream's thread while the test waits, hence the lock around the shared
    // vector.
    bus.subscribe([&](const std::string& name, const json& payload) {
        std::lock_guard lock(m);
        events.emplace_back(name, payload);
        cv.notify_all();
    });
    // Declared after the bus, mutex and vector, so it is destroyed before them and its thread
    // cannot use them once they are gone.
    ai::ChatStreams streams(w.client, bus);
    auto id = streams.start(question());

    std::unique_lock lock(m);
    // Token events keep the wait going; the first event of another kind ends it, be it completion
    // or error. Line order then tells which one it was.
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] {
        return !events.empty() && events.back().first != ai::ChatStreams::kTokenEvent;
    }));
    std::string streamed;
    for (auto& [name, payload] : events) {
        EXPECT_EQ(payload["streamId"], id);
        if (name == ai::ChatStreams::kTokenEvent) streamed += payload["token"].get<std::string>();
    }
    EXPECT_EQ(events.back().first, ai::ChatStreams::kCompleteEvent);
    EXPECT_EQ(events.back().second["answer"], streamed);  // the fake's tokens make up its answer
    // Page 1 is the page of the one chunk that question() sends.
    EXPECT_EQ(events.back().second["citedPages"], json({1}));
    lock.unlock();
    EXPECT_FALSE(streams.cancel("unknown"));
}

// Cancels after the first token while the second is held, then lets the rest go and checks that it
// stays unheard.
TEST(ChatStreams, NoEventFollowsACancel) {
    AiWiring w;
    auto gate = std::make_shared<Gate>();
    auto reply = FakeReply::sse({sse_event("token", {{"token", "One"}}), sse_event("token", {{"token", "Two"}}),
                                 sse_event("complete", {{"answer", "One Two"}})});
    reply.gates[1] = gate;
    w.fake.script(FakeAiService::kChatStream, reply);
    core::EventBus bus;
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::string> names;
    bus.subscribe([&](const std::string& name, const json&) {
        std::lock_guard lock(m);
        names.push_back(name);
        cv.notify_all();
    });
    {
        // The inner scope destroys the streams, and so ends their thread, before names is read
        // below without the lock.
        ai::ChatStreams streams(w.client, bus);
        auto id = streams.start(question());
        std::unique_lock lock(m);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return !names.empty(); }));
        // Released before the cancel, so that a subscriber call still under way can take the mutex
        // and finish.
        lock.unlock();
        EXPECT_TRUE(streams.cancel(id));
        // Opened after the cancel: "Two" and the completion are now free to arrive and would show
        // up in names if the cancel did not silence them.
        gate->open();
    }  // the stream's thread has ended here
    // One token event and nothing else, so a cancel is not announced as a completion or an error
    // either.
    EXPECT_EQ(names, std::vector<std::string>{ai::ChatStreams::kTokenEvent});
}
