// The leak check at a test process's exit must survive whatever the process loaded.
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

// The allocator hands out chunks of one size in address order, 48 bytes apart for a
// 32-byte request. Allocating until the next one starts 16 bytes into a page puts the
// library's thread-local block there, where a runtime that reads the 16 bytes before a
// block as an old glibc's header finds the allocator's own chunk header instead.
void* ThreadLocalBlockAtAPageStart() {
    void* module = dlopen(THREAD_LOCAL_MODULE, RTLD_NOW);
    if (!module) return nullptr;
    auto block = reinterpret_cast<void* (*)()>(dlsym(module, "ThreadLocalBlock"));
    if (!block) return nullptr;
    std::vector<void*> kept;
    kept.reserve(4096);
    for (int i = 0; i < 4096; ++i) {
        void* p = std::malloc(32);
        kept.push_back(p);
        if ((reinterpret_cast<std::uintptr_t>(p) + 48) % 4096 == 16) break;
    }
    void* tls = block();
    for (void* p : kept) std::free(p);
    return tls;
}

TEST(LeakCheckAtExit, SurvivesALoadedLibrarysThreadLocalBlockAtAPageStart) {
    // In a child, whose exit runs the leak check; exit code 3 says the block landed
    // elsewhere, so this allocator cannot set the case up.
    const pid_t pid = fork();
    ASSERT_NE(pid, -1);
    if (pid == 0) {
        void* tls = ThreadLocalBlockAtAPageStart();
        if (!tls) _exit(2);
        if (reinterpret_cast<std::uintptr_t>(tls) % 4096 != 16) _exit(3);
        std::exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "child ended by signal " << WTERMSIG(status);
    ASSERT_NE(WEXITSTATUS(status), 2) << "the library did not load";
    if (WEXITSTATUS(status) == 3) GTEST_SKIP() << "the block did not land 16 bytes into a page";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the leak check failed at exit";
}

}  // namespace
