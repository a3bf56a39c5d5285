#pragma once
// Runs a check in a child process that has dropped to an unprivileged user, so that
// permission tests mean something when the tests run as root, or that has a mount table
// of its own, for a full or read-only file system.
#include <filesystem>
#include <functional>

namespace sorv::test {

// Runs `check` in a forked child; as root the child first becomes uid/gid 65534
// (nobody). Returns true when the check passed in the child.
bool PassesAsUnprivilegedUser(const std::function<bool()>& check);
// Whether that user can list and read the folder `dir` (a checkout inside a folder only
// root may enter keeps the build's plug-ins from it).
bool UnprivilegedUserCanRead(const std::filesystem::path& dir);

// Runs `check` in a forked child with its own mount table and a tmpfs of `kilobytes` on
// `where` (given to `check`); the state of the file system of the tests is never touched.
// 1: passed, 0: failed, -1: mounting is not allowed here.
int InPrivateTmpfs(const std::filesystem::path& where, int kilobytes, const std::function<bool()>& check);

}  // namespace sorv::test
