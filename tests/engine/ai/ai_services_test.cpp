// The AI area's parts as one engine holds them: what their teardown must keep alive.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "ai/ai_client.h"
#include "ai/ai_services.h"
#include "ai/request_queue.h"
#include "core/event_bus.h"
#include "storage/kv_store.h"
#include "support/fake_ai_service.h"
#include "support/temp_dir.h"

using namespace kelvra;
using nlohmann::json;

// Every queued operation of the client uses the client when it runs, and one that was handed to a
// worker just before the teardown may start after the cancel. So the client must outlive the
// queue's last operation. The probe stands in for such an operation: cancelled while it runs, it
// goes on using the client for a while (under AddressSanitizer a use after the client is freed
// fails the test).
TEST(AiServices, TheClientOutlivesTheQueuedOperationsThatUseIt) {
    test::TempDir dir;
    test::FakeAiService fake;
    storage::KvStore kv(dir.path() / "local-storage.sqlite");
    core::EventBus bus;
    auto services = std::make_unique<ai::AiServices>(ai::AiConfig{fake.url(), fake.provider_url(), dir.path()}, kv, bus);
    ai::AiClient& client = services->client();

    std::promise<void> started;
    bool finished = false;
    auto result = services->queue().enqueue("probe", [&](const core::CancellationToken& cancel) {
        started.set_value();
        std::mutex m;
        std::condition_variable cv;
        bool stop = false;
        auto wake = cancel.on_cancel([&] {
            std::lock_guard lock(m);
            stop = true;
            cv.notify_all();
        });
        {
            std::unique_lock lock(m);
            cv.wait(lock, [&] { return stop; });
        }
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        while (std::chrono::steady_clock::now() < until) {
            client.set_provider_keys(nullptr);
            std::this_thread::yield();
        }
        finished = true;
        return json();
    });
    started.get_future().wait();
    services.reset();
    EXPECT_TRUE(finished);  // the teardown waited for it
}
