/*
 * Keeps the ordered entries in items_ and, in counts_, how many entries hold each path, so
 * Contains is one hash lookup. Every method that adds or removes an entry updates both together.
 * IndexOf asks counts_ first, so a path that is not listed returns -1 without a scan.
 */
#include "editor/PathList.h"

namespace sorv {

int TPathList::IndexOf(const QString& path) const {
    if (!Contains(path)) return -1;
    for (int i = 0; i < items_.size(); ++i)
        if (items_[i] == path) return i;
    return -1;
}

bool TPathList::Add(const QString& path) {
    if (Contains(path)) return false;
    Append(path);
    return true;
}

void TPathList::Append(const QString& path) {
    items_.append(path);
    ++counts_[path];
}

// The count drops by one per removed entry and the key is erased at zero, so after Append has
// added a duplicate, Contains stays true until the last equal entry goes.
void TPathList::RemoveAt(int index) {
    if (index < 0 || index >= items_.size()) return;
    const QString key = items_[index];
    items_.removeAt(index);
    auto it = counts_.find(key);
    if (it != counts_.end() && --it.value() <= 0) counts_.erase(it);
}

bool TPathList::Remove(const QString& path) {
    const int index = IndexOf(path);
    if (index < 0) return false;
    RemoveAt(index);
    return true;
}

void TPathList::ReplacePath(const QString& oldPath, const QString& newPath) {
    const int index = IndexOf(oldPath);
    if (index < 0) return;
    RemoveAt(index);
    items_.insert(index, newPath);
    ++counts_[newPath];
}

void TPathList::Assign(const QStringList& paths) {
    Clear();
    for (const QString& p : paths) Append(p);
}

void TPathList::Clear() {
    items_.clear();
    counts_.clear();
}

}  // namespace sorv
