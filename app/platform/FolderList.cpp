/*
 * Lists a folder's regular files and folders into the caller's vector, with a flag telling folders
 * apart, and skips devices, pipes, sockets and anything it cannot stat. The kind comes from
 * readdir's d_type; only links and unknown kinds cost an fstatat call, made relative to the open
 * directory's descriptor with flags 0 so that it follows links. Entries are appended, so whatever
 * the vector already held stays.
 */
#include "platform/FolderList.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>

namespace sorv {

bool ListFolder(const QByteArray& folder, std::vector<FolderEntry>& entries, bool followFolderLinks) {
    DIR* dir = ::opendir(folder.isEmpty() ? "." : folder.constData());
    if (!dir) return false;
    const int fd = ::dirfd(dir);
    while (const dirent* e = ::readdir(dir)) {
        const char* name = e->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
        bool isFolder = false;
        switch (e->d_type) {
            case DT_REG:
                break;
            case DT_DIR:
                isFolder = true;
                break;
            case DT_LNK:
            case DT_UNKNOWN: {
                struct stat st;
                if (::fstatat(fd, name, &st, 0) != 0) continue;  // a dangling link
                if (S_ISDIR(st.st_mode)) {
                    // A link to a folder is dropped unless followFolderLinks, but a DT_UNKNOWN
                    // entry that is a folder always counts.
                    if (e->d_type == DT_LNK && !followFolderLinks) continue;
                    isFolder = true;
                } else if (!S_ISREG(st.st_mode)) {
                    continue;
                }
                break;
            }
            default:
                continue;  // devices, pipes, sockets
        }
        entries.push_back(FolderEntry{QByteArray(name, static_cast<qsizetype>(std::strlen(name))), isFolder});
    }
    ::closedir(dir);
    return true;
}

}  // namespace sorv
