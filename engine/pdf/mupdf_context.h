#pragma once

struct fz_context;

namespace kelvra::pdf {

// This thread's MuPDF context: a clone of one process-wide base context with locking, created on
// first use and dropped when the thread ends. Never pass it to another thread.
fz_context* thread_context();

}  // namespace kelvra::pdf
