#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>

namespace kelvra::core {

// Thrown by an operation that stopped because its token was cancelled.
class Cancelled : public std::runtime_error {
public:
    Cancelled() : std::runtime_error("Operation cancelled") {}
};

// A shared cancellation flag. Copies share one state: whoever holds a copy can cancel, every
// holder sees it. Waiting code registers a wake-up so that it stops at once instead of polling.
class CancellationToken {
public:
    CancellationToken();

    void cancel();
    bool cancelled() const;

    // Runs `wake` once on cancellation, at once if already cancelled. Wake-ups run under the
    // token's lock, so they must be short and must not use the token; in return, once the
    // registration is destroyed no wake-up is running or will run.
    class Registration {
    public:
        Registration() = default;
        Registration(Registration&&) noexcept;
        Registration& operator=(Registration&&) noexcept;
        ~Registration();
        void reset();

    private:
        friend class CancellationToken;
        struct State;
        std::shared_ptr<State> state_;
        std::uint64_t id_ = 0;
    };
    [[nodiscard]] Registration on_cancel(std::function<void()> wake) const;

private:
    std::shared_ptr<Registration::State> state_;
};

}  // namespace kelvra::core
