/*
 * Finds where the program runs and where its plug-ins and settings go. ProgramDir takes a test
 * override first, then the running program's folder. IsInstalledLayout separates a build tree from
 * a <prefix>/bin install. ConfigFilePath combines that with IsWritableFolder to choose between the
 * program folder and the user's config folder.
 */
#include "platform/AppPaths.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <filesystem>

namespace sorv {

namespace {

// The override sits in a function-local static, created on first use and shared by ProgramDir and
// SetProgramDirOverride.
QString& Override() {
    static QString folder;
    return folder;
}

}  // namespace

QString ProgramDir() {
    if (!Override().isEmpty()) return Override();
    // Qt knows the program's folder only once an application object exists. Before that, the
    // target of the /proc/self/exe link is used, or the current folder when the link cannot be
    // read.
    if (QCoreApplication::instance()) return QCoreApplication::applicationDirPath();
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return QDir::currentPath();
    return QFile::decodeName(exe.parent_path().c_str());
}

void SetProgramDirOverride(const QString& folder) {
    QString clean = folder;
    while (clean.size() > 1 && clean.endsWith(u'/')) clean.chop(1);
    Override() = clean;
}

bool IsWritableFolder(const QString& folder) {
    const QByteArray path = QFile::encodeName(folder);
    // Execute permission is also needed, because creating an entry in a folder requires it.
    if (path.isEmpty() || access(path.constData(), W_OK | X_OK) != 0) return false;
    // Permission bits say nothing for root or on a read-only mount: create a file to be sure.
    QByteArray probe = path + "/.sorvane-probe-XXXXXX";
    // mkstemp fills in the XXXXXX and creates the file exclusively, so no existing file is opened
    // or removed.
    const int fd = mkstemp(probe.data());
    if (fd < 0) return false;
    close(fd);
    unlink(probe.constData());
    return true;
}

QString PluginFolder(const QString& programDir) {
    const QString beside = programDir + QStringLiteral("/plugins");
    // Example: "/usr/bin" gives "/usr/lib/sorvane/plugins" after cleanPath removes the "..".
    if (IsInstalledLayout(programDir)) return QDir::cleanPath(programDir + QStringLiteral("/../lib/sorvane/plugins"));
    return beside;
}

bool IsInstalledLayout(const QString& programDir) {
    // A "plugins" folder beside the program takes precedence, even when the lib folder exists as
    // well.
    if (QFileInfo(programDir + QStringLiteral("/plugins")).isDir()) return false;
    return QFileInfo(programDir + QStringLiteral("/../lib/sorvane/plugins")).isDir();
}

QString ConfigFilePath() {
    const QString programDir = ProgramDir();
    if (!IsInstalledLayout(programDir) && IsWritableFolder(programDir)) return programDir + QStringLiteral("/config.ini");
    // $XDG_CONFIG_HOME, or ~/.config when it is unset or not absolute.
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    const QString folder = base + QStringLiteral("/sorvane");
    QDir().mkpath(folder);
    return folder + QStringLiteral("/config.ini");
}

}  // namespace sorv
