/*
 * Keeps one hook per thread; each ScopedWaitHook swaps its hook in and hands back the previous
 * one, so nested scopes must end in reverse order.
 */
#include "platform/WaitHook.h"

namespace sorv {

namespace {

thread_local std::function<void()> t_hook;
thread_local bool t_running = false;

}  // namespace

ScopedWaitHook::ScopedWaitHook(std::function<void()> hook) : previous_(std::move(t_hook)) {
    t_hook = std::move(hook);
}

ScopedWaitHook::~ScopedWaitHook() {
    t_hook = std::move(previous_);
}

bool HasWaitHook() {
    return t_hook && !t_running;
}

void RunWaitHook() {
    if (!HasWaitHook()) return;
    t_running = true;
    // Clears the flag on every exit, a throwing hook included.
    struct Reset {
        ~Reset() { t_running = false; }
    } reset;
    t_hook();
}

}  // namespace sorv
