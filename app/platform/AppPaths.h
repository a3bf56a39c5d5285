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

// The settings file: "config.ini" beside the program when that folder is writable,
// otherwise $XDG_CONFIG_HOME/sorvane/config.ini (default ~/.config/sorvane/), whose
// folder is created when missing.
QString ConfigFilePath();

}  // namespace sorv
