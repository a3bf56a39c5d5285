#pragma once
// The program's command line: `sorvane [FOLDER | FILE...]`, `--help`, `--version`.
#include <QString>
#include <QStringList>

namespace sorv {

struct StartRequest {
    enum class Action { Run, Help, Version, Error };
    Action action = Action::Run;
    // Run: the folder the window opens as the address bar opens one. With files it is the
    // first file's folder, which the tree selects without loading it.
    QString folder;
    // Run: files (and folders, when more than one path is given) added as a drop adds them.
    QStringList paths;
    // Error: what was wrong, for standard error.
    QString message;
    // Error: an option this program does not know (it may be one of the window system's,
    // taken out once the application object exists).
    bool unknownOption = false;
};

// Parses the arguments after the program name. Paths may be relative (to `currentDir`) or
// file:// addresses (what a file manager passes for %U). With no path the start folder is
// `lastFolder` when it still is a folder, otherwise `homeFolder`.
StartRequest ParseCommandLine(const QStringList& args, const QString& lastFolder, const QString& homeFolder,
                              const QString& currentDir);

// True when the arguments ask only for --help or --version (answered before any window).
bool WantsTextOnly(const QStringList& args);

QString UsageText();
QString VersionText();

}  // namespace sorv
