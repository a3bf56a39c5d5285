#pragma once
// sorvane-cli: reading and writing tags from scripts through the core.
//
//   sorvane-cli plugins                     one line per plug-in: file, extensions,
//                                           description, version, author (tab-separated)
//   sorvane-cli tags [--json] FILE...       every field of every file
//   sorvane-cli set NAME=VALUE... [--] FILE...
//   sorvane-cli discid FILE... / cddb ...   see CddbCli.h
//
// Exit status: 0 all went well, 1 some file failed (one line on stderr each), 2 usage.
#include <QByteArrayList>
#include <QString>
#include <QTextStream>

namespace sorv {

class Session;

enum CliExit { CliOk = 0, CliFailed = 1, CliUsage = 2 };

// Runs one command line in `session`. `args` are the raw words after the program name
// (file names are bytes; one that is not UTF-8 is reported as unreadable). Plug-ins are
// loaded from `pluginMask` (for example "<folder>/plugins/*.so") into the session's host
// when the command needs them and none is loaded yet.
int RunCli(Session& session, const QByteArrayList& args, const QString& pluginMask, QTextStream& out,
           QTextStream& err);

}  // namespace sorv
