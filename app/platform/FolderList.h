#pragma once
// Folder listings that take each entry's kind from the listing itself (d_type), asking the
// file system once only where the listing does not say (some file systems, symbolic links).
#include <QByteArray>
#include <vector>

namespace sorv {

struct FolderEntry {
    QByteArray name;  // the bare name, as bytes
    bool isFolder;    // a folder (a link to one counts only when `followFolderLinks`)
};

// The entries of `folder` except "." and "..", in listing order. A link is resolved once:
// a link to a file counts as a file; a link to a folder is a folder only when
// `followFolderLinks` (a walk that descends would otherwise loop on a link to a parent)
// and is left out otherwise. False when the folder cannot be opened.
bool ListFolder(const QByteArray& folder, std::vector<FolderEntry>& entries, bool followFolderLinks = false);

}  // namespace sorv
