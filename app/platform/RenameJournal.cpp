#include "platform/RenameJournal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <cerrno>

#include "SafeReplace.h"
#include "platform/FileOps.h"
#include "platform/MessageService.h"

namespace sorv {

namespace {

constexpr int kJournalCandidates = 16;  // as many as the save's temporaries of one file
constexpr qsizetype kFileNameMax = 255;
constexpr char kJournalPrefix[] = ".sorvane-renames-";
constexpr char kTempMarker[] = ".sorvane-rename-";
// The header's last byte says how far the save got: '1' while files move to their
// temporary names, '2' once they move on to their new names.
constexpr char kJournalHeader[] = "SORVANE RENAMES 1 1\n";
constexpr qsizetype kStateOffset = sizeof kJournalHeader - 3;
constexpr qsizetype kMaxJournalBytes = 64 << 20;

QString TempNumber(int i) {
    return QStringLiteral("%1").arg(i, 6, 10, QLatin1Char('0'));
}

QByteArray PathIn(const QString& folder, const QString& name) {
    return (folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name).toUtf8();
}

bool NameExists(const QByteArray& path) {
    struct stat st {};
    return ::lstat(path.constData(), &st) == 0;
}

// `text` cut to at most `maxBytes` UTF-8 bytes without splitting a character.
QString CutNameToBytes(const QString& text, qsizetype maxBytes) {
    QString cut = text;
    while (!cut.isEmpty() && cut.toUtf8().size() > maxBytes) {
        cut.chop(1);
        if (!cut.isEmpty() && cut.back().isHighSurrogate()) cut.chop(1);
    }
    return cut;
}

bool WriteJournal(int fd, const QByteArray& data) {
    const char* p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

bool SyncFolderEntries(const QString& folder) {
    const int fd = ::open(folder.toUtf8().constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

bool OpenedIsNamed(int fd, const QByteArray& path) {
    struct stat open {
    }, named{};
    return ::fstat(fd, &open) == 0 && ::lstat(path.constData(), &named) == 0 && open.st_dev == named.st_dev &&
           open.st_ino == named.st_ino;
}

bool IsPlainName(const QString& name) {
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/'));
}

// Carries out one dead save's journal (opened and locked); true when nothing is left.
bool ReplayJournal(const QString& folder, const QByteArray& journal, int& moved) {
    if (!journal.startsWith(QByteArray(kJournalHeader, kStateOffset))) return false;
    const bool finalNames = journal.size() > kStateOffset && journal[kStateOffset] == '2';
    // Complete records only: a save killed while writing the journal moved no file yet.
    const QByteArrayList fields = journal.mid(sizeof kJournalHeader - 1).split('\0');
    bool left = false;
    for (qsizetype i = 0; i + 3 < fields.size(); i += 3) {
        const QString oldName = QString::fromUtf8(fields[i]);
        const QString tempName = QString::fromUtf8(fields[i + 1]);
        const QString newName = QString::fromUtf8(fields[i + 2]);
        if (!IsPlainName(oldName) || !IsPlainName(tempName) || !IsPlainName(newName)) continue;
        const QByteArray temp = PathIn(folder, tempName);
        if (!NameExists(temp)) continue;  // never moved, or already where it belongs
        const QString tempPath = QString::fromUtf8(temp);
        // Before the final names began, the moves are taken back; after, they are finished
        // as the save would have (back to the old name where the new one is taken).
        if ((finalNames && RenameNoReplace(tempPath, QString::fromUtf8(PathIn(folder, newName))) == 0) ||
            RenameNoReplace(tempPath, QString::fromUtf8(PathIn(folder, oldName))) == 0) {
            ++moved;
            continue;
        }
        left = true;
    }
    return !left;
}

}  // namespace

QString RenameTemporaryName(const QString& folder, const QString& oldName, const QSet<QString>& taken) {
    const qsizetype dot = oldName.lastIndexOf(QLatin1Char('.'));
    QString extension = dot > 0 ? oldName.mid(dot) : QString();
    const qsizetype fixed = 1 + qsizetype(sizeof kTempMarker - 1) + 6;
    if (fixed + extension.toUtf8().size() > kFileNameMax) extension.clear();
    const QString prefix = QLatin1Char('.') +
                           CutNameToBytes(oldName, kFileNameMax - fixed - extension.toUtf8().size()) +
                           QLatin1String(kTempMarker);
    for (int i = 0; i < kJournalCandidates; ++i) {
        const QString name = prefix + TempNumber(i) + extension;
        if (!taken.contains(name) && !NameExists(PathIn(folder, name))) return name;
    }
    return {};
}

RenameJournal::~RenameJournal() {
    // Not finished: the journal stays for whoever comes next to carry out.
    if (fd_ >= 0) ::close(fd_);
}

bool RenameJournal::Begin(const QString& folder, const std::vector<RenameStep>& steps) {
    QByteArray content(kJournalHeader);
    for (const RenameStep& s : steps) {
        for (const QString* name : {&s.oldName, &s.tempName, &s.newName}) content += name->toUtf8() + '\0';
    }
    for (int i = 0; i < kJournalCandidates; ++i) {
        const QByteArray path = PathIn(folder, QLatin1String(kJournalPrefix) + TempNumber(i));
        const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return false;
        }
        // Another process's clean-up may take the fresh, still unlocked file for a dead
        // journal and remove it; then the next name is tried.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || !OpenedIsNamed(fd, path)) {
            ::close(fd);
            continue;
        }
        if (!WriteJournal(fd, content) || ::fsync(fd) != 0 || !SyncFolderEntries(folder)) {
            ::unlink(path.constData());
            ::close(fd);
            return false;
        }
        fd_ = fd;
        path_ = QString::fromUtf8(path);
        return true;
    }
    return false;
}

bool RenameJournal::BeginFinalNames() {
    if (fd_ < 0) return false;
    return ::pwrite(fd_, "2", 1, kStateOffset) == 1 && ::fdatasync(fd_) == 0;
}

void RenameJournal::Finish() {
    if (fd_ < 0) return;
    ::unlink(path_.toUtf8().constData());
    ::close(fd_);
    fd_ = -1;
    path_.clear();
}

int FinishInterruptedRenames(const QString& folder) {
    int moved = 0;
    for (int i = 0; i < kJournalCandidates; ++i) {
        const QByteArray path = PathIn(folder, QLatin1String(kJournalPrefix) + TempNumber(i));
        const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st {};
        // A live save holds its journal's lock.
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxJournalBytes ||
            ::flock(fd, LOCK_EX | LOCK_NB) != 0 || !OpenedIsNamed(fd, path)) {
            ::close(fd);
            continue;
        }
        QByteArray journal(static_cast<qsizetype>(st.st_size), Qt::Uninitialized);
        qsizetype got = 0;
        while (got < journal.size()) {
            const ssize_t n = ::read(fd, journal.data() + got, static_cast<size_t>(journal.size() - got));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += n;
        }
        journal.truncate(got);
        // A journal cut short before its header was written belongs to a save that moved
        // nothing; one of another make is left alone.
        const bool done = journal.size() < kStateOffset ? QByteArray(kJournalHeader).startsWith(journal)
                                                        : ReplayJournal(folder, journal, moved);
        if (done) ::unlink(path.constData());
        ::close(fd);
    }
    return moved;
}

void TidyAfterKilledSaves(const QString& folder) {
    FinishInterruptedRenames(folder);
    const std::string path = folder.toUtf8().toStdString();
    common::RemoveOrphanedTemporaries(path);
    // Tags written into files in place by a save that died: finished, except in a file
    // another program changed since, which is left as it is and named.
    const common::RecoveryReport recovered = common::RecoverJournal(path);
    if (recovered.unmatched.empty()) return;
    QString names;
    for (const std::string& name : recovered.unmatched) names += QStringLiteral("\r\n") + QString::fromStdString(name);
    Messages().Show(QStringLiteral("中断された保存の続きを書き込めませんでした。その後に別のプログラムが変更したため、"
                                   "次のファイルはそのままにしました。") +
                        names,
                    QStringLiteral("保存"), MsgIcon::Warning, MsgButtons::Ok);
}

}  // namespace sorv
