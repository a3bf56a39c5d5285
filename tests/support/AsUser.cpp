/*
 * Runs a check in a forked child and reads the child's exit status as the verdict: 0 means passed,
 * 1 means failed, and 3 means setting the child up failed. One helper first drops root to uid and
 * gid 65534. The other unshares the mount namespace, makes every mount private and mounts a tmpfs
 * of the given size, so nothing in the parent's file system changes.
 */
#include "AsUser.h"

#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace sorv::test {

bool PassesAsUnprivilegedUser(const std::function<bool()>& check) {
    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        // Only root drops its identity; any other user runs the check as itself. Supplementary
        // groups and the gid are changed before the uid, because once setresuid gives up root the
        // process can no longer change them.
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

bool UnprivilegedUserCanRead(const std::filesystem::path& dir) {
    return PassesAsUnprivilegedUser([&] { return access(dir.c_str(), R_OK | X_OK) == 0; });
}

int InPrivateTmpfs(const std::filesystem::path& where, int kilobytes, const std::function<bool()>& check) {
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        const std::string size = "size=" + std::to_string(kilobytes) + "k";
        // The root is made recursively private before the tmpfs is mounted, so the new mount does
        // not propagate back into the parent's namespace.
        if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", where.c_str(), "tmpfs", 0, size.c_str()) != 0)
            _exit(3);
        _exit(check() ? 0 : 1);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return 0;
    // Exit 3 means the setup failed and maps to -1; a child killed by a signal or a failed wait
    // counts as a failed check (0).
    return WEXITSTATUS(status) == 3 ? -1 : WEXITSTATUS(status) == 0 ? 1 : 0;
}

}  // namespace sorv::test
