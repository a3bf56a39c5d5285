#pragma once
// A window that waits on a server keeps painting: while a hook is installed, every
// blocking network wait of this thread (socket polls, HTTP transfers) is cut into slices
// of at most kWaitSliceMs and the hook runs between them. Without a hook a wait is one
// plain poll.
#include <functional>

namespace sorv {

inline constexpr int kWaitSliceMs = 50;

// Installs a hook for this thread while it lives; the previous hook comes back after it.
class ScopedWaitHook {
public:
    explicit ScopedWaitHook(std::function<void()> hook);
    ~ScopedWaitHook();
    ScopedWaitHook(const ScopedWaitHook&) = delete;
    ScopedWaitHook& operator=(const ScopedWaitHook&) = delete;

private:
    std::function<void()> previous_;
};

bool HasWaitHook();
// Runs this thread's hook, if any; a wait inside the hook does not run it again.
void RunWaitHook();

}  // namespace sorv
