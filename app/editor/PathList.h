#pragma once
// PathList: the main window's list of listed files, in order, with an index so that
// adding to a list of many thousand files stays fast. Paths compare exactly: on this
// platform "a.m4a" and "A.m4a" are two files that may sit side by side.
#include <QHash>
#include <QString>
#include <QStringList>

namespace sorv {

class TPathList {
public:
    int Count() const { return static_cast<int>(items_.size()); }
    const QString& operator[](int index) const { return items_.at(index); }
    const QStringList& Items() const { return items_; }

    // Index of the first entry equal to `path`, -1 if none.
    int IndexOf(const QString& path) const;
    bool Contains(const QString& path) const { return counts_.contains(path); }
    // Appends unless an equal entry is there; true when appended.
    bool Add(const QString& path);
    // Appends without the check (the add-in service does).
    void Append(const QString& path);
    void RemoveAt(int index);
    // Removes the first entry equal to `path`; false when none.
    bool Remove(const QString& path);
    // The first entry equal to `oldPath` becomes `newPath`.
    void ReplacePath(const QString& oldPath, const QString& newPath);
    void Assign(const QStringList& paths);
    void Clear();

private:

    QStringList items_;
    QHash<QString, int> counts_;  // path -> number of entries
};

}  // namespace sorv
