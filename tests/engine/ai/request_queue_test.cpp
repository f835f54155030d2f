// The shared queue on its own: order, coalescing, cancellation and the running bound. The
// operations here are plain functions that wait for the test to let them finish.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <set>
#include <mutex>
#include <nlohmann/json.hpp>

#include "ai/request_queue.h"
#include "ai_fixture.h"

using namespace kelvra;
using namespace kelvra::test;
using nlohmann::json;
using std::chrono::milliseconds;

namespace {

// Operations that record when they start and finish only when released (or cancelled).
class Script {
public:
    // The returned function keeps a pointer to this Script, so the Script must outlive the queue
    // that runs it. The tests declare it before the queue, which is then destroyed first. Without
    // an explicit result the operation yields its own name, which shows whose operation answered a
    // request.
    ai::RequestQueue::Execute op(const std::string& name, json result = nullptr) {
        return [this, name, result](const core::CancellationToken& cancel) -> json {
            {
                // The start is recorded before the operation blocks, so a test can wait for it
                // while the operation still holds its slot.
                std::lock_guard lock(mutex_);
                started_.push_back(name);
            }
            cv_.notify_all();
            // The flag is shared with the callback, so it stays valid for as long as either of
            // them holds it.
            auto cancelled = std::make_shared<std::atomic<bool>>(false);
            auto wake = cancel.on_cancel([this, cancelled] {
                cancelled->store(true);
                { std::lock_guard pass(mutex_); }  // the waiter is either before its check or asleep
                // Taking the mutex between setting the flag and notifying matters: otherwise the
                // notification could fall between the waiter's check and its sleep, and the waiter
                // would never wake.
                cv_.notify_all();
            });
            std::unique_lock lock(mutex_);
            // The condition is a state, not an event: a name released before its operation starts
            // lets it pass at once.
            cv_.wait(lock, [&] { return released_.count(name) || cancelled->load(); });
            // Cancellation is checked first, so it wins when the operation has been released as
            // well.
            if (cancelled->load()) throw core::Cancelled();
            if (failing_.count(name)) throw UserError("Invalid request. Please try again.");
            return result.is_null() ? json(name) : result;
        };
    }
    // Names stay in the set for good. The failure mark is set under the same lock as the release,
    // so a woken operation cannot miss it.
    void release(const std::string& name, bool fail = false) {
        {
            std::lock_guard lock(mutex_);
            released_.insert(name);
            if (fail) failing_.insert(name);
        }
        cv_.notify_all();
    }
    // Counts every start since this Script was made, not since the last call. The ten-second bound
    // turns an operation that never starts into a failed assertion instead of a hanging test.
    bool wait_started(std::size_t n) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, std::chrono::seconds(10), [&] { return started_.size() >= n; });
    }
    // Returns a copy made under the lock, since operations may still be adding names.
    std::vector<std::string> started() {
        std::lock_guard lock(mutex_);
        return started_;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<std::string> started_;
    std::set<std::string> released_, failing_;
};

// One request at a time, a zero duration and no observer. With a single slot the order of starts
// is fully determined.
ai::RequestQueue::Options serial() { return {1, milliseconds(0), nullptr}; }

}  // namespace

// The blocker must hold the only slot before the others arrive. Otherwise the first of them would
// start at once and its priority would never be compared.
TEST(RequestQueue, HigherPriorityOvertakesButEqualPriorityKeepsArrivalOrder) {
    Script s;
    ai::RequestQueue q(serial());
    auto blocker = q.enqueue("blocker", s.op("blocker"));
    ASSERT_TRUE(s.wait_started(1));
    std::vector<ai::RequestQueue::Result> results;
    for (auto [name, priority] : std::vector<std::pair<std::string, int>>{
             {"table-5", 5}, {"figure-5", 5}, {"qa-10", 10}, {"classify-3", 3}, {"pii-8", 8}, {"default-0", 0}})
        results.push_back(q.enqueue(name, s.op(name), {priority, false}));
    // Releasing all names up front is fine because releases are remembered. From here on only the
    // queue decides the order.
    for (auto name : {"blocker", "qa-10", "pii-8", "table-5", "figure-5", "classify-3", "default-0"}) s.release(name);
    // The starts are compared only after every result is in, when the list is complete.
    for (auto& r : results) r.get();
    EXPECT_EQ(s.started(), (std::vector<std::string>{"blocker", "qa-10", "pii-8", "table-5", "figure-5", "classify-3",
                                                     "default-0"}));
}

TEST(RequestQueue, EqualKeysJoinWaitingAndRunningRequests) {
    Script s;
    ai::RequestQueue q(serial());
    auto running1 = q.enqueue("chat:h:summary", s.op("summary"));
    ASSERT_TRUE(s.wait_started(1));
    auto running2 = q.enqueue("chat:h:summary", s.op("summary-again"));  // joins the running one
    auto waiting1 = q.enqueue("table:h:2", s.op("table"));
    auto waiting2 = q.enqueue("table:h:2", s.op("table-again"));  // joins the waiting one
    // The running request does not count as waiting, and the second "table:h:2" added no entry of
    // its own.
    EXPECT_EQ(q.status().queue_length, 1u);
    s.release("summary");
    s.release("table");
    EXPECT_EQ(running1.get(), "summary");
    // The joined caller gets the first operation's result. "summary-again" is never released, so
    // had it started, this would block.
    EXPECT_EQ(running2.get(), "summary");
    EXPECT_EQ(waiting1.get(), "table");
    EXPECT_EQ(waiting2.get(), "table");
    EXPECT_EQ(s.started(), (std::vector<std::string>{"summary", "table"}));
}

TEST(RequestQueue, CancellationWordingDependsOnWhetherTheRequestHadStarted) {
    Script s;
    ai::RequestQueue q(serial());
    auto running = q.enqueue("chat:h:qa", s.op("first"));
    ASSERT_TRUE(s.wait_started(1));
    auto waiting = q.enqueue("vision:h", s.op("vision"));
    // The waiting request fails although the slot is still taken, and its operation never runs.
    EXPECT_TRUE(q.abort("vision:h"));
    EXPECT_EQ(failure_of(waiting), "Request aborted");
    EXPECT_TRUE(q.abort("chat:h:qa"));
    EXPECT_EQ(failure_of(running), "Request was cancelled");
    // The key was forgotten when its request ended, so there is nothing left to abort, just as for
    // an unknown key.
    EXPECT_FALSE(q.abort("chat:h:qa"));
    EXPECT_FALSE(q.abort("unknown"));

    // abortPrevious: the newer request replaces the older, waiting or running.
    auto old_running = q.enqueue("chat:h:qa", s.op("old"), {10, true});
    // This is the second start, after "first"; the aborted "vision" never counted.
    ASSERT_TRUE(s.wait_started(2));
    // Without the flag the equal key would join the running request and get the old answer.
    auto fresh = q.enqueue("chat:h:qa", s.op("new"), {10, true});
    EXPECT_EQ(failure_of(old_running), "Request was cancelled");
    s.release("new");
    EXPECT_EQ(fresh.get(), "new");
}

TEST(RequestQueue, AbortAllFailsEveryoneAndTheQueueCarriesOn) {
    Script s;
    ai::RequestQueue q(serial());
    auto running = q.enqueue("a", s.op("a"));
    ASSERT_TRUE(s.wait_started(1));
    auto waiting = q.enqueue("b", s.op("b"));
    q.abort_all();
    EXPECT_EQ(failure_of(running), "Request was cancelled");
    EXPECT_EQ(failure_of(waiting), "Request aborted");

    // A failure passes through untouched and frees the slot.
    auto failing = q.enqueue("c", s.op("c"));
    // This works whether or not "c" has started yet.
    s.release("c", /*fail=*/true);
    EXPECT_EQ(failure_of(failing), "Invalid request. Please try again.");
    // With one slot, "d" can start only if the failure of "c" gave the slot back.
    auto after = q.enqueue("d", s.op("d"));
    s.release("d");
    EXPECT_EQ(after.get(), "d");
    EXPECT_EQ(q.status().active_count, 0u);
}

TEST(RequestQueue, StatusPendingAndObserverFollowEveryChange) {
    Script s;
    std::vector<std::pair<std::size_t, std::size_t>> changes;
    // The observer gets the waiting count first, then the active one.
    ai::RequestQueue q({1, milliseconds(0), [&](std::size_t waiting, std::size_t active) {
                            changes.emplace_back(waiting, active);
                        }});
    auto a = q.enqueue("a", s.op("a"));
    ASSERT_TRUE(s.wait_started(1));
    auto b = q.enqueue("b", s.op("b"));
    auto st = q.status();
    EXPECT_EQ(st.queue_length, 1u);
    EXPECT_EQ(st.active_count, 1u);
    EXPECT_EQ(st.max_concurrent, 1u);
    EXPECT_TRUE(q.is_request_pending("a"));
    EXPECT_TRUE(q.is_request_pending("b"));
    EXPECT_FALSE(q.is_request_pending("c"));
    s.release("a");
    s.release("b");
    a.get();
    b.get();
    ASSERT_TRUE(s.wait_started(2));
    // a queued, a started, b queued, a ended, b started, b ended
    std::vector<std::pair<std::size_t, std::size_t>> expected{{1, 0}, {0, 1}, {1, 1}, {1, 0}, {0, 1}, {0, 0}};
    // The end of "a" and the start of "b" are two separate reports, so {1, 0} appears between {1,
    // 1} and {0, 1}. The last pair must be reported before b.get() returns, or it would be missing
    // here.
    EXPECT_EQ(changes, expected);
}

TEST(RequestQueue, ShutdownRefusesNewRequests) {
    Script s;
    ai::RequestQueue q(serial());
    q.shutdown();
    // A refused request still returns a result that carries the failure; enqueue itself does not
    // throw.
    EXPECT_EQ(failure_of(q.enqueue("x", s.op("x"))), "Request was cancelled");
    EXPECT_TRUE(s.started().empty());
}
