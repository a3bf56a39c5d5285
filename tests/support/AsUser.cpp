#include "AsUser.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace sorv::test {

bool PassesAsUnprivilegedUser(const std::function<bool()>& check) {
    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        if (geteuid() == 0) {
            const gid_t nobody = 65534;
            if (setgroups(0, nullptr) != 0 || setresgid(nobody, nobody, nobody) != 0 ||
                setresuid(nobody, nobody, nobody) != 0)
                _exit(3);
        }
        _exit(check() ? 0 : 1);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace sorv::test
