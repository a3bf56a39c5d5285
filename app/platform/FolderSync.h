#pragma once
// Flushing the folders a command changed, once each, when the command ends.
//
// A rename (of a file, or of a save's rewritten copy over the original) is on disk only
// once its folder is flushed. Flushing after every file would cost a flush per file; a
// command instead opens a FolderSyncScope, the steps that rename note the folders they
// changed, and the scope flushes each of them once when it closes. A change noted while
// no scope is open is flushed at once. Scopes nest: only the outermost one flushes.
#include <QSet>
#include <QString>
#include <functional>

namespace sorv {

class FolderSyncScope {
public:
    FolderSyncScope();
    ~FolderSyncScope();
    FolderSyncScope(const FolderSyncScope&) = delete;
    FolderSyncScope& operator=(const FolderSyncScope&) = delete;

    // Flushes the folders noted so far (the scope stays open for more).
    void Flush();

private:
    friend void NoteFolderChanged(const QString&);
    FolderSyncScope* outer_;
    QSet<QString> folders_;
};

// Notes that the folder `folder` (a path ending in '/' or not) had a name added, removed
// or replaced.
void NoteFolderChanged(const QString& folder);
// Notes the folder holding the file at `path`.
void NoteFileRenamedIn(const QString& path);

// Flushes one folder to disk now; false when it cannot be opened or flushed.
bool FlushFolder(const QString& folder);

// Tests watch the flushes through this: it is called with each folder flushed (after the
// flush). Returns the observer it replaces.
using FolderFlushObserver = std::function<void(const QString& folder)>;
FolderFlushObserver SetFolderFlushObserver(FolderFlushObserver observer);

}  // namespace sorv
