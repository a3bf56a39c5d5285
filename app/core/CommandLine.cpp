/*
 * Turns the program's arguments into a StartRequest. Options are recognised only before a `--`:
 * help and version return at once, and any other argument starting with a dash is an error. Every
 * remaining argument must resolve to an existing local path, and duplicates are dropped. No path
 * opens the last folder or, failing that, home. A single folder opens that folder. Anything else
 * opens the first path's folder and lists all the paths.
 */
#include "core/CommandLine.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include "version.h"

namespace sorv {

namespace {

// A path or file:// address as an absolute, clean local path; empty for other addresses.
QString LocalPath(const QString& arg, const QString& currentDir) {
    QString path = arg;
    if (arg.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
        const QUrl url(arg);
        if (!url.isLocalFile()) return QString();
        path = url.toLocalFile();
    } else if (arg.contains(QLatin1String("://"))) {
        return QString();
    }
    if (path.isEmpty()) return QString();
    return QDir::cleanPath(QDir(currentDir).absoluteFilePath(path));
}

// A lone "-" is not an option, so it falls through and is treated as a path.
bool IsOption(const QString& arg) {
    return arg.size() > 1 && arg.startsWith(u'-');
}

}  // namespace

// Stops at `--`, so `-- --help` names a file and does not ask for text output.
bool WantsTextOnly(const QStringList& args) {
    for (const QString& arg : args) {
        if (arg == QLatin1String("--")) return false;
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h") || arg == QLatin1String("--version"))
            return true;
    }
    return false;
}

StartRequest ParseCommandLine(const QStringList& args, const QString& lastFolder, const QString& homeFolder,
                              const QString& currentDir) {
    StartRequest request;
    QStringList raw;
    bool optionsEnd = false;
    for (const QString& arg : args) {
        if (!optionsEnd && arg == QLatin1String("--")) {
            optionsEnd = true;
        } else if (!optionsEnd && (arg == QLatin1String("--help") || arg == QLatin1String("-h"))) {
            request.action = StartRequest::Action::Help;
            return request;
        } else if (!optionsEnd && arg == QLatin1String("--version")) {
            request.action = StartRequest::Action::Version;
            return request;
        } else if (!optionsEnd && IsOption(arg)) {
            request.action = StartRequest::Action::Error;
            request.message = QStringLiteral("unknown option: ") + arg;
            request.unknownOption = true;
            return request;
        } else {
            raw.append(arg);
        }
    }

    QStringList paths;
    for (const QString& arg : raw) {
        const QString path = LocalPath(arg, currentDir);
        if (path.isEmpty()) {
            request.action = StartRequest::Action::Error;
            request.message = QStringLiteral("not a local file: ") + arg;
            return request;
        }
        if (!QFileInfo::exists(path)) {
            request.action = StartRequest::Action::Error;
            request.message = QStringLiteral("no such file or folder: ") + arg;
            return request;
        }
        // Paths are compared after cleaning, so `a/../b.mp3` and `b.mp3` count as one.
        if (!paths.contains(path)) paths.append(path);
    }

    if (paths.isEmpty()) {
        const QString last = QDir::cleanPath(lastFolder);
        // The empty check comes first because cleanPath of an empty string gives ".", which would
        // be a folder.
        request.folder = !lastFolder.isEmpty() && QFileInfo(last).isDir() ? last : homeFolder;
    } else if (paths.size() == 1 && QFileInfo(paths.front()).isDir()) {
        request.folder = paths.front();
    } else {
        // Files, or several folders, open the first path's parent folder while all paths go into
        // the list.
        request.folder = QFileInfo(paths.front()).absolutePath();
        request.paths = paths;
    }
    return request;
}

QString UsageText() {
    return QStringLiteral(
        "usage: sorvane [FOLDER | FILE...]\n"
        "\n"
        "Edits the tags of music files.\n"
        "  FOLDER     open this folder\n"
        "  FILE...    add these files (and folders, with their subfolders) to the list\n"
        "With no argument the folder opened last is opened again.\n"
        "\n"
        "  -h, --help  print this text and exit\n"
        "  --version   print the version and exit\n");
}

QString VersionText() {
    return QStringLiteral("sorvane " SORVANE_FILE_VERSION "\n");
}

}  // namespace sorv
