/*
 * Runs AI requests on a small pool of worker threads, with one mutex guarding the waiting list,
 * the running list and the start time. enqueue() inserts an entry by priority and calls
 * process_locked(), which moves the front entry to the running list and posts run() to the pool.
 * run() executes without the lock, then takes it to free the slot, start the next entry and settle
 * the promise. Methods ending in _locked expect the caller to hold mutex_, which is not recursive.
 */
#include "ai/request_queue.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace kelvra::ai {

using nlohmann::json;

// One `QueuedRequest`.
struct RequestQueue::Entry {
    std::string id;
    Execute execute;
    std::promise<json> promise;
    // A promise hands out its future only once, so the shared copy is kept here for callers that
    // join later.
    Result result;
    core::CancellationToken cancel;
    int priority = 0;
    std::int64_t created_at = 0;  // ms since the epoch
    bool cancelled = false;       // running, cancelled, not yet ended: no longer joinable
};

namespace {
std::int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Builds a result that has already failed, so a refused caller gets its error from the future like
// any other caller and needs no Entry.
RequestQueue::Result failed(const char* message) {
    std::promise<json> p;
    p.set_exception(std::make_exception_ptr(RequestCancelled(message)));
    return p.get_future().share();
}
}  // namespace

RequestQueue::RequestQueue(Options options)
    : options_(std::move(options)), workers_(std::max<std::size_t>(1, options_.max_concurrent)) {}

RequestQueue::~RequestQueue() { shutdown(); }

// Returns without waiting for running requests. Setting closed_ under the same lock as the
// cancellation leaves no gap in which a new entry could slip in.
void RequestQueue::shutdown() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    abort_all_locked();
}

// A caller that joins gets the existing future; its own execute and priority are dropped and the
// entry keeps its place.
RequestQueue::Result RequestQueue::enqueue(const std::string& id, Execute execute, EnqueueOptions options) {
    std::lock_guard lock(mutex_);
    if (closed_) return failed(kRequestWasCancelled);
    // Must come before the searches below: it removes a waiting entry or marks a running one
    // cancelled, so neither is joined and a new entry is made.
    if (options.abort_previous) abort_locked(id);

    // The same request already waiting or running: join it.
    for (auto& e : queue_)
        if (e->id == id) return e->result;
    for (auto& e : running_)
        if (e->id == id && !e->cancelled) return e->result;

    auto entry = std::make_shared<Entry>();
    entry->id = id;
    entry->execute = std::move(execute);
    entry->result = entry->promise.get_future().share();
    entry->priority = options.priority;
    entry->created_at = now_ms();
    // Before the first waiting entry of strictly lower priority: equals keep arrival order.
    auto at = std::find_if(queue_.begin(), queue_.end(),
                           [&](const EntryPtr& e) { return e->priority < entry->priority; });
    // With priorities 5, 5, 1 waiting, a new 5 lands just before the 1 and a new 0 goes to the
    // end.
    queue_.insert(at, entry);
    notify_locked();
    process_locked();
    return entry->result;
}

bool RequestQueue::abort(const std::string& id) {
    std::lock_guard lock(mutex_);
    return abort_locked(id);
}

bool RequestQueue::abort_locked(const std::string& id) {
    for (auto it = queue_.begin(); it != queue_.end(); ++it) {
        if ((*it)->id != id) continue;
        auto entry = *it;
        entry->cancel.cancel();
        entry->promise.set_exception(std::make_exception_ptr(RequestCancelled(kRequestAborted)));
        queue_.erase(it);
        notify_locked();
        return true;
    }
    for (auto& e : running_) {
        if (e->id != id || e->cancelled) continue;
        // Its caller fails with "Request was cancelled" once the operation has stopped.
        e->cancel.cancel();
        // The entry stays in running_ and keeps its slot until run() removes it, so a replacement
        // may have to wait for it.
        e->cancelled = true;
        return true;
    }
    return false;
}

void RequestQueue::abort_all() {
    std::lock_guard lock(mutex_);
    abort_all_locked();
}

void RequestQueue::abort_all_locked() {
    for (auto& e : queue_) {
        e->cancel.cancel();
        e->promise.set_exception(std::make_exception_ptr(RequestCancelled(kRequestAborted)));
    }
    queue_.clear();
    // Running promises are left for run() to settle, since setting a promise twice throws.
    for (auto& e : running_) {
        e->cancel.cancel();
        e->cancelled = true;
    }
    notify_locked();
}

RequestQueue::Status RequestQueue::status() const {
    std::lock_guard lock(mutex_);
    // The running count includes cancelled requests that have not ended yet.
    return Status{queue_.size(), running_.size(), options_.max_concurrent};
}

bool RequestQueue::is_request_pending(const std::string& id) const {
    std::lock_guard lock(mutex_);
    for (auto& e : queue_)
        if (e->id == id) return true;
    for (auto& e : running_)
        if (e->id == id && !e->cancelled) return true;
    return false;
}

void RequestQueue::notify_locked() {
    if (options_.on_queue_change) options_.on_queue_change(queue_.size(), running_.size());
}

void RequestQueue::process_locked() {
    // With all slots taken nothing is scheduled here; run() calls this again when a slot frees.
    if (closed_ || running_.size() >= options_.max_concurrent || queue_.empty()) return;
    auto now = Timer::Clock::now();
    if (last_start_ && now - *last_start_ < options_.cooldown) {
        // Too soon after the last start: one timer pass when the gap is over.
        if (!pass_scheduled_) {
            pass_scheduled_ = true;
            // Rounded up so that the timer does not fire inside the gap: with a 500 ms cooldown
            // and 120.4 ms elapsed, 379.6 becomes 380 ms.
            auto remaining = std::chrono::ceil<std::chrono::milliseconds>(*last_start_ + options_.cooldown - now);
            timer_.schedule_after(remaining, [this] {
                std::lock_guard lock(mutex_);
                // Cleared first, so that the pass below can schedule another timer if it needs
                // one.
                pass_scheduled_ = false;
                process_locked();
            });
        }
        return;
    }
    auto entry = queue_.front();
    queue_.pop_front();
    running_.push_back(entry);
    last_start_ = now;
    notify_locked();
    workers_.post([this, entry] { run(entry); });
    // At most one start per pass; the next one waits for the cooldown.
    process_locked();
}

void RequestQueue::run(const EntryPtr& entry) {
    json result;
    std::exception_ptr error;
    try {
        // Called without mutex_, so other threads can enqueue, abort or ask for the status
        // meanwhile.
        result = entry->execute(entry->cancel);
    } catch (const core::Cancelled&) {
        error = std::make_exception_ptr(RequestCancelled(kRequestWasCancelled));
    } catch (const std::exception&) {
        // Once the token is cancelled, an error of another kind is also reported as a
        // cancellation, as it may just be the operation breaking off.
        error = entry->cancel.cancelled() ? std::make_exception_ptr(RequestCancelled(kRequestWasCancelled))
                                          : std::current_exception();
    } catch (...) {
        error = entry->cancel.cancelled() ? std::make_exception_ptr(RequestCancelled(kRequestWasCancelled))
                                          : std::make_exception_ptr(std::runtime_error("Unknown error"));
    }
    {
        std::lock_guard lock(mutex_);
        running_.erase(std::remove(running_.begin(), running_.end(), entry), running_.end());
        entry->execute = nullptr;  // drop what the operation captured
        notify_locked();
        process_locked();
        // Settled last, so a caller that has its result sees the queue already moved on.
        if (error)
            entry->promise.set_exception(error);
        else
            entry->promise.set_value(std::move(result));
    }
}

}  // namespace kelvra::ai
