#include "pdf/mupdf_context.h"

#include <mupdf/fitz.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace kelvra::pdf {

namespace {

// MuPDF takes FZ_LOCK_ALLOC around every allocation and every reference count change, for a few
// dozen nanoseconds each. A sleeping mutex turns that into futex traffic as soon as two threads
// read pages at once; a spin lock that yields after a short while keeps them both busy.
class SpinLock {
public:
    void lock() noexcept {
        for (int spins = 0;;) {
            if (!locked_.exchange(true, std::memory_order_acquire)) return;
            while (locked_.load(std::memory_order_relaxed)) {
                if (++spins < 100)
                    relax();
                else
                    std::this_thread::yield();
            }
        }
    }
    void unlock() noexcept { locked_.store(false, std::memory_order_release); }

private:
    static void relax() noexcept {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#elif defined(__aarch64__)
        asm volatile("yield");
#endif
    }
    std::atomic<bool> locked_{false};
};

SpinLock g_alloc_lock;
std::mutex g_locks[FZ_LOCK_MAX];  // the others guard longer work (FreeType, the glyph cache)

void lock_fn(void*, int lock) {
    if (lock == FZ_LOCK_ALLOC)
        g_alloc_lock.lock();
    else
        g_locks[lock].lock();
}
void unlock_fn(void*, int lock) {
    if (lock == FZ_LOCK_ALLOC)
        g_alloc_lock.unlock();
    else
        g_locks[lock].unlock();
}

fz_locks_context g_lock_ctx{nullptr, lock_fn, unlock_fn};

fz_context* base_context() {
    static fz_context* base = [] {
        fz_context* ctx = fz_new_context(nullptr, &g_lock_ctx, FZ_STORE_DEFAULT);
        if (!ctx) throw std::runtime_error("cannot create MuPDF context");
        fz_try(ctx) { fz_register_document_handlers(ctx); }
        fz_catch(ctx) {
            fz_drop_context(ctx);
            ctx = nullptr;
        }
        if (!ctx) throw std::runtime_error("cannot register MuPDF document handlers");
        // MuPDF warnings are noise for users; errors surface through our own messages.
        fz_set_warning_callback(ctx, [](void*, const char*) {}, nullptr);
        fz_set_error_callback(ctx, [](void*, const char*) {}, nullptr);
        return ctx;
    }();
    return base;
}

struct ThreadContext {
    fz_context* ctx = nullptr;
    ~ThreadContext() {
        if (ctx) fz_drop_context(ctx);
    }
};

}  // namespace

fz_context* thread_context() {
    thread_local ThreadContext tc;
    if (!tc.ctx) {
        tc.ctx = fz_clone_context(base_context());
        if (!tc.ctx) throw std::runtime_error("cannot clone MuPDF context");
    }
    return tc.ctx;
}

}  // namespace kelvra::pdf
