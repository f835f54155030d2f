/*
 * Lets one cancel() call set a shared flag and run the registered wake-ups. Token copies and live
 * registrations point to the same state, whose mutex orders cancelling, registering and
 * unregistering. Whichever of cancel() and on_cancel() gets the lock first, the wake-up runs once,
 * unless it is unregistered before.
 */
#include "core/cancellation.h"

#include <map>
#include <mutex>

namespace kelvra::core {

struct CancellationToken::Registration::State {
    std::mutex mutex;
    bool cancelled = false;
    std::uint64_t next = 1;
    std::map<std::uint64_t, std::function<void()>> wakes;
};

CancellationToken::CancellationToken() : state_(std::make_shared<Registration::State>()) {}

void CancellationToken::cancel() {
    std::lock_guard lock(state_->mutex);
    if (state_->cancelled) return;
    state_->cancelled = true;
    for (auto& [id, wake] : state_->wakes) wake();
    state_->wakes.clear();
}

bool CancellationToken::cancelled() const {
    std::lock_guard lock(state_->mutex);
    return state_->cancelled;
}

CancellationToken::Registration CancellationToken::on_cancel(std::function<void()> wake) const {
    Registration r;
    std::lock_guard lock(state_->mutex);
    // The returned registration stays empty here, as there is nothing to remove later.
    if (state_->cancelled) {
        wake();
        return r;
    }
    r.state_ = state_;
    r.id_ = state_->next++;
    state_->wakes.emplace(r.id_, std::move(wake));
    return r;
}

CancellationToken::Registration::Registration(Registration&& o) noexcept
    : state_(std::move(o.state_)), id_(o.id_) {
    o.id_ = 0;
}

CancellationToken::Registration& CancellationToken::Registration::operator=(Registration&& o) noexcept {
    if (this != &o) {
        reset();
        state_ = std::move(o.state_);
        id_ = o.id_;
        o.id_ = 0;
    }
    return *this;
}

CancellationToken::Registration::~Registration() { reset(); }

void CancellationToken::Registration::reset() {
    if (!state_) return;
    {
        // cancel() holds this lock while it runs the wake-ups, so this waits for them to end; a
        // wake-up that reset its own registration would deadlock.
        std::lock_guard lock(state_->mutex);
        state_->wakes.erase(id_);
    }
    state_.reset();
    id_ = 0;
}

}  // namespace kelvra::core
