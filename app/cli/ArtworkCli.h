#pragma once
// sorvane-cli artwork [--size small|medium|large] [--out FILE] [--force] [--timeout SECONDS] FILE
//
// Looks the cover up for the file's artist and album at the web service of the settings
// ("WebServiceUrl"), trying the sizes from the one asked for (large by default) down to
// small as the artwork dialog does, and saves the first that loads as JPEG (within the
// bounds of web/JpegCheck.h): to FILE of --out, or in the music file's folder as
// <artist>-<album>-<Size>.jpg made as the rename pattern makes names. An existing file is
// replaced only with --force. Each request may take 30 s (the search) or 120 s (an image)
// in all, or SECONDS of --timeout; a server slower than that ends the command. Prints the
// path saved. Exit status: 0 saved, 1 failed (nothing found, no service set, a network or
// write failure, the file exists), 2 usage.
#include <QStringList>
#include <QTextStream>

namespace sorv {

class Session;

int RunArtworkCommand(Session& session, const QStringList& args, QTextStream& out, QTextStream& err);

}  // namespace sorv
