// A loaded library with a thread-local block of its own, like a plug-in's converter cache:
// loaded with dlopen, its block is allocated on the heap at the first access of a thread.
#include <cstdint>

namespace {
thread_local std::uint64_t block[4];
}

extern "C" __attribute__((visibility("default"))) void* ThreadLocalBlock() {
    block[0] = 1;
    return block;
}
