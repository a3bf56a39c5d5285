#pragma once
// A path's parts as the host splits them: "/" alone separates folders.
#include <QString>

namespace sorv {

// The part after the last "/" (the whole path when there is none).
inline QString NamePart(const QString& path) {
    return path.mid(path.lastIndexOf(u'/') + 1);
}

// The part up to and with the last "/" ("" when there is none).
inline QString FolderPart(const QString& path) {
    return path.left(path.lastIndexOf(u'/') + 1);
}

}  // namespace sorv
