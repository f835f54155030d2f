#pragma once
#include <functional>

namespace kelvra::host {

// Queues `task` on the GTK main loop. Tasks run in posting order, always from the loop (never
// inline, even when called on the main thread), so callers on any thread may use it.
void post_to_main(std::function<void()> task);

}  // namespace kelvra::host
