#pragma once
// sorvane-cli artwork [--size small|medium|large] [--out FILE] FILE
//
// Looks the cover up for the file's artist and album at the web service of the settings
// ("WebServiceUrl"), trying the sizes from the one asked for (large by default) down to
// small as the artwork dialog does, and saves the first that loads as JPEG: to FILE of
// --out, or beside the music file as <artist>-<album>-<Size>.jpg. Prints the path saved.
// Exit status: 0 saved, 1 failed (nothing found, no service set, a network or write
// failure), 2 usage.
#include <QStringList>
#include <QTextStream>

namespace sorv {

class Session;

int RunArtworkCommand(Session& session, const QStringList& args, QTextStream& out, QTextStream& err);

}  // namespace sorv
