#include "pdf/mupdf_context.h"

#include <mupdf/fitz.h>

#include <mutex>
#include <stdexcept>

namespace kelvra::pdf {

namespace {

std::mutex g_locks[FZ_LOCK_MAX];

void lock_fn(void*, int lock) { g_locks[lock].lock(); }
void unlock_fn(void*, int lock) { g_locks[lock].unlock(); }

fz_locks_context g_lock_ctx{nullptr, lock_fn, unlock_fn};

void silence(fz_context* ctx) {
    // MuPDF warnings are noise for users; errors surface through our own messages.
    fz_set_warning_callback(ctx, [](void*, const char*) {}, nullptr);
    fz_set_error_callback(ctx, [](void*, const char*) {}, nullptr);
}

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
        silence(ctx);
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

fz_context* new_private_context() {
    fz_context* ctx = fz_new_context(nullptr, nullptr, kMaxStorePerContext);
    if (!ctx) throw std::runtime_error("cannot create MuPDF context");
    bool ok = true;
    fz_try(ctx) { fz_register_document_handlers(ctx); }
    fz_catch(ctx) { ok = false; }
    if (!ok) {
        fz_drop_context(ctx);
        throw std::runtime_error("cannot register MuPDF document handlers");
    }
    silence(ctx);
    return ctx;
}

fz_context* thread_context() {
    thread_local ThreadContext tc;
    if (!tc.ctx) {
        tc.ctx = fz_clone_context(base_context());
        if (!tc.ctx) throw std::runtime_error("cannot clone MuPDF context");
    }
    return tc.ctx;
}

}  // namespace kelvra::pdf
