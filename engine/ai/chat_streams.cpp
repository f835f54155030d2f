#include "ai/chat_streams.h"

#include <atomic>
#include <optional>
#include <nlohmann/json.hpp>

#include "ai/ai_client.h"
#include "ai/egress_journal.h"
#include "core/cancellation.h"
#include "core/event_bus.h"
#include "core/random.h"

namespace kelvra::ai {

using nlohmann::json;

struct ChatStreams::Stream {
    std::string id;
    core::CancellationToken cancel;
    std::mutex publish_mutex;  // held while publishing, and while cancelling
    bool cancelled = false;
    std::atomic<bool> finished{false};  // its last event is going out: no longer running
    std::atomic<bool> done{false};
    std::thread thread;
};

ChatStreams::ChatStreams(AiClient& client, core::EventBus& events) : client_(client), events_(events) {}

ChatStreams::~ChatStreams() {
    cancel_all();
    std::map<std::string, std::shared_ptr<Stream>> streams;
    {
        std::lock_guard lock(mutex_);
        streams.swap(streams_);
    }
    for (auto& [id, s] : streams)
        if (s->thread.joinable()) s->thread.join();
}

namespace {

json complete_payload(const StreamResult& r) {
    json payload{{"answer", r.answer}, {"citedPages", r.cited_pages}};
    payload["tokensIn"] = r.tokens_in ? json(*r.tokens_in) : json(nullptr);
    payload["tokensOut"] = r.tokens_out ? json(*r.tokens_out) : json(nullptr);
    return payload;
}

}  // namespace

std::string ChatStreams::start(StreamChatRequest request, OnComplete on_complete, bool with_egress) {
    auto stream = std::make_shared<Stream>();
    stream->id = core::random_hex(8);
    Publish publish = [this, stream](const char* name, json payload) {
        std::lock_guard lock(stream->publish_mutex);
        if (stream->cancelled) return;
        payload["streamId"] = stream->id;
        events_.publish(name, payload);
    };
    std::lock_guard lock(mutex_);
    reap_locked();
    streams_[stream->id] = stream;
    stream->thread = std::thread(
        [this, stream, publish, with_egress, request = std::move(request), on_complete = std::move(on_complete)] {
            if (with_egress) run_with_egress(*stream, publish, request, on_complete);
            else run(*stream, publish, request, on_complete);
            stream->done = true;
        });
    return stream->id;
}

void ChatStreams::complete(Stream& stream, const StreamResult& result, json payload, const OnComplete& on_complete) {
    // The hook and the event under one hold of the publish lock: a cancel either comes first
    // (neither happens) or waits for both.
    std::lock_guard lock(stream.publish_mutex);
    if (stream.cancelled) return;
    if (on_complete) on_complete(result, payload);
    stream.finished = true;
    payload["streamId"] = stream.id;
    events_.publish(kCompleteEvent, payload);
}

void ChatStreams::run(Stream& stream, const Publish& publish, const StreamChatRequest& request,
                      const OnComplete& on_complete) {
    StreamCallbacks callbacks;
    callbacks.on_token = [&](const std::string& token) { publish(kTokenEvent, json{{"token", token}}); };
    callbacks.on_complete = [&](const StreamResult& r) { complete(stream, r, complete_payload(r), on_complete); };
    callbacks.on_error = [&](const std::string& message) {
        stream.finished = true;
        publish(kErrorEvent, json{{"message", message}});
    };
    client_.stream_chat(request, callbacks, stream.cancel);
}

void ChatStreams::run_with_egress(Stream& stream, const Publish& publish, const StreamChatRequest& request,
                                  const OnComplete& on_complete) {
    std::optional<StreamResult> result;
    std::optional<std::string> error;
    json egress = nullptr;
    StreamCallbacks callbacks;
    callbacks.on_token = [&](const std::string& token) { publish(kTokenEvent, json{{"token", token}}); };
    callbacks.on_complete = [&](const StreamResult& r) { result = r; };
    callbacks.on_error = [&](const std::string& message) { error = message; };
    callbacks.on_egress = [&](const EgressEntry& entry) { egress = to_json(entry); };
    client_.stream_chat(request, callbacks, stream.cancel);
    if (result) {
        json payload = complete_payload(*result);
        payload["egress"] = egress;
        complete(stream, *result, std::move(payload), on_complete);
    }
    if (error) {
        stream.finished = true;
        publish(kErrorEvent, json{{"message", *error}, {"egress", egress}});
    }
}

std::shared_ptr<ChatStreams::Stream> ChatStreams::unfinished(const std::string& stream_id) {
    std::lock_guard lock(mutex_);
    auto it = streams_.find(stream_id);
    if (it == streams_.end() || it->second->done) return nullptr;
    return it->second;
}

bool ChatStreams::cancel(const std::string& stream_id) {
    auto stream = unfinished(stream_id);
    if (!stream) return false;
    std::lock_guard lock(stream->publish_mutex);
    if (stream->cancelled) return false;
    stream->cancelled = true;
    stream->cancel.cancel();
    return true;
}

bool ChatStreams::running(const std::string& stream_id) {
    auto stream = unfinished(stream_id);
    if (!stream || stream->finished) return false;
    std::lock_guard lock(stream->publish_mutex);
    return !stream->cancelled;
}

void ChatStreams::cancel_all() {
    std::vector<std::string> ids;
    {
        std::lock_guard lock(mutex_);
        for (auto& [id, s] : streams_) ids.push_back(id);
    }
    for (auto& id : ids) cancel(id);
}

void ChatStreams::reap_locked() {
    for (auto it = streams_.begin(); it != streams_.end();) {
        if (it->second->done) {
            it->second->thread.join();
            it = streams_.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace kelvra::ai
