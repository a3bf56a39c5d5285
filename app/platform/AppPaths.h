#pragma once
// Where the program lives and where its settings go.
#include <QString>

namespace sorv {

// The folder of the running program (no trailing "/").
QString ProgramDir();
// Makes ProgramDir() answer this folder instead (tests); an empty text restores the real one.
void SetProgramDirOverride(const QString& folder);

// True when files can really be created in the folder: write permission and a probe
// file that can be created and removed (so a read-only mount counts as read-only even
// for root).
bool IsWritableFolder(const QString& folder);

// The folder of the plug-ins of a program in `programDir`: "plugins" beside it (a build
// tree, a copy run from its own folder), otherwise "<prefix>/lib/sorvane/plugins" for a
// program installed in "<prefix>/bin" when that folder exists.
QString PluginFolder(const QString& programDir);

// True when the program in `programDir` runs from an installed layout: no "plugins" beside
// it, "../lib/sorvane/plugins" there instead.
bool IsInstalledLayout(const QString& programDir);

// The settings file: "config.ini" beside the program when that folder is writable and the
// program is not an installed one (root may write to <prefix>/bin, but must not put
// settings there),
// otherwise $XDG_CONFIG_HOME/sorvane/config.ini (default ~/.config/sorvane/), whose
// folder is created when missing.
QString ConfigFilePath();

}  // namespace sorv
