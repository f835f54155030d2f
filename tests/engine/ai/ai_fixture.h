#pragma once
// The AI client wired as the engine wires it, against the fake AI service.
#include <chrono>
#include <future>
#include <string>

#include "ai/ai_client.h"
#include "ai/egress_journal.h"
#include "ai/http_client.h"
#include "ai/request_queue.h"
#include "ai/service_client.h"
#include "support/fake_ai_service.h"
#include "support/temp_dir.h"

namespace kelvra::test {

struct AiWiring {
    explicit AiWiring(ai::RequestQueue::Options queue_options = {4, std::chrono::milliseconds(300), nullptr})
        : queue(std::move(queue_options)) {}

    TempDir dir;
    FakeAiService fake;
    ai::EgressJournal journal{dir.path() / ai::EgressJournal::kFileName};
    ai::HttpClient http{journal};
    ai::ServiceClient service{http, fake.url()};
    ai::RequestQueue queue;
    ai::AiClient client{service, queue};
};

// The message a failed result carries ("" when it succeeded).
inline std::string failure_of(const ai::RequestQueue::Result& result) {
    try {
        result.get();
        return "";
    } catch (const std::exception& e) {
        return e.what();
    }
}

inline long long ms_between(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(b - a).count();
}

// A port nothing listens on (a fake that has gone away).
inline int closed_port() {
    FakeAiService gone;
    return gone.port();
}

}  // namespace kelvra::test
