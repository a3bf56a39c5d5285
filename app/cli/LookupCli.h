#pragma once
// "lookup" and "apply" of sorvane-cli: album candidates for a set of files from the CDDB
// server, MusicBrainz or both, and one of them written into the files. `args` are the
// words after the command name. Results: 0 all went well, 1 a failure, 2 a usage error.
#include <QStringList>
#include <QTextStream>

namespace sorv {

class Session;

int RunLookupCommand(Session& session, const QStringList& args, QTextStream& out, QTextStream& err);
int RunApplyCommand(Session& session, const QStringList& args, QTextStream& out, QTextStream& err);

}  // namespace sorv
