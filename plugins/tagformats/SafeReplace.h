// Replacing a file by an edited copy of itself, so that the file's name always holds
// either the old file or the new one, each whole.
#pragma once

#include <functional>
#include <string>

namespace sorv::tagformats {

// Copies the regular file at `path` into a hidden temporary beside it
// (".NAME.sorvane-XXXXXX", locked while in use), lets `edit` change the copy through
// its descriptor, gives the copy the original's owner and permissions, flushes it and
// renames it over the original, unless the original changed meanwhile. Returns false,
// with the original untouched and the temporary removed, when any step fails or `edit`
// returns false.
bool ReplaceWithEditedCopy(const std::string& path, const std::function<bool(int fd)>& edit);

}  // namespace sorv::tagformats
