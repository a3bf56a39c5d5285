/*
 * Groups folder flushes per thread: each FolderSyncScope pushes itself onto a thread-local chain,
 * notes collect normalized folder paths in the innermost scope, and closing a scope either hands
 * them to the enclosing one or, for the outermost, fsyncs each once. With no scope open, a note
 * flushes at once.
 */
#include "platform/FolderSync.h"

#include <fcntl.h>
#include <unistd.h>

#include <QFile>

namespace sorv {

namespace {

// The innermost open scope of this thread: the command running on it.
thread_local FolderSyncScope* currentScope = nullptr;
FolderFlushObserver flushObserver;

// 'a/b/' becomes 'a/b', so both spellings are one entry; '/' stays and an empty path becomes '.'.
QString Normalized(const QString& folder) {
    if (folder.size() > 1 && folder.endsWith(QLatin1Char('/'))) return folder.chopped(1);
    return folder.isEmpty() ? QStringLiteral(".") : folder;
}

}  // namespace

bool FlushFolder(const QString& folder) {
    const QString f = Normalized(folder);
    const int fd = ::open(QFile::encodeName(f).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    if (flushObserver) flushObserver(f);
    return ok;
}

FolderSyncScope::FolderSyncScope() : outer_(currentScope) {
    currentScope = this;
}

FolderSyncScope::~FolderSyncScope() {
    currentScope = outer_;
    if (outer_) {
        outer_->folders_.unite(folders_);
        return;
    }
    Flush();
}

void FolderSyncScope::Flush() {
    for (const QString& folder : std::as_const(folders_)) FlushFolder(folder);
    folders_.clear();
}

void NoteFolderChanged(const QString& folder) {
    if (currentScope)
        currentScope->folders_.insert(Normalized(folder));
    else
        FlushFolder(folder);
}

void NoteFileRenamedIn(const QString& path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    // 'a/b.txt' notes 'a', '/x' notes '/', and a bare name notes '.'.
    NoteFolderChanged(slash < 0 ? QStringLiteral(".") : slash == 0 ? QStringLiteral("/") : path.left(slash));
}

FolderFlushObserver SetFolderFlushObserver(FolderFlushObserver observer) {
    FolderFlushObserver previous = std::move(flushObserver);
    flushObserver = std::move(observer);
    return previous;
}

}  // namespace sorv
