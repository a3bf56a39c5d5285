#pragma once
// Runs a check in a child process that has dropped to an unprivileged user, so that
// permission tests mean something when the tests run as root.
#include <functional>

namespace sorv::test {

// Runs `check` in a forked child; as root the child first becomes uid/gid 65534
// (nobody). Returns true when the check passed in the child.
bool PassesAsUnprivilegedUser(const std::function<bool()>& check);

}  // namespace sorv::test
