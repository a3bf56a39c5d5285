#pragma once
// The CDDB commands of sorvane-cli ("discid", "cddb"). `args` are the words after the
// command name. Results: 0 all went well, 1 a failure, 2 a usage error.
#include <QStringList>
#include <QTextStream>

namespace sorv {

class Session;

// Files are read through the session's plug-ins; the server comes from its settings.
int RunDiscIdCommand(Session& session, const QStringList& args, QTextStream& out, QTextStream& err);
int RunCddbCommand(Session& session, const QStringList& args, QTextStream& out, QTextStream& err);
// The entries the server offers for the files as one disc, one a line:
// "cddb<TAB>CATEGORY/DISCID<TAB>artist<TAB>album<TAB>year<TAB>tracks" (none may be found);
// 1 when the server could not be asked.
int RunCddbCandidates(Session& session, const QStringList& files, QTextStream& out, QTextStream& err);

}  // namespace sorv
