#pragma once
// sorvane-cli: reading and writing tags from scripts through the core.
//
//   sorvane-cli plugins                     one line per plug-in: file, extensions,
//                                           description, version, author (tab-separated)
//   sorvane-cli tags [--json] [-r] FILE...  every field of every file (a list index with its
//                                           choice in parentheses)
//   sorvane-cli set [--utf8] [-r] NAME=VALUE... [--] FILE...
//                                           a value must suit its field (a number for a
//                                           number field, an index or a choice for a list,
//                                           no read-only field, a text the track's charset
//                                           holds; --utf8 converts the track to UTF-8 first)
//   sorvane-cli rename --pattern P [--dry-run] [-r] FILE...
//                                           new file names from a pattern of tag keys
//                                           (%n %t %r %a %y %c %g, as the window's batch
//                                           rename), renamed by the window's save; with
//                                           --dry-run one line per file instead: the path
//                                           as given, a tab, the path it would get
//   sorvane-cli readings [--hiragana] [--overwrite] [--dry-run] [--dictionary DIR] [-r] FILE...
//                                           the sort fields (titlesort ... composersort)
//                                           filled with readings of title ... composer
//                                           (katakana, or hiragana); only empty ones unless
//                                           --overwrite; --dictionary names another IPA
//                                           dictionary folder; with --dry-run one line per
//                                           proposed reading instead: the path as given,
//                                           the field, the text and the reading, tab-separated
//   sorvane-cli discid FILE... / cddb ...   see CddbCli.h
//   sorvane-cli artwork [--size S] [--out FILE] FILE   see ArtworkCli.h
//
// A FILE may be a folder (the files in it whose extension a plug-in serves, sorted by name;
// -r descends into subfolders) or "-" (file names read from standard input, one per line).
//
// Exit status: 0 all went well, 1 some file failed (one line on stderr each), 2 usage.
#include <QByteArrayList>
#include <QIODevice>
#include <QString>
#include <QTextStream>

#include "cli/CliText.h"

namespace sorv {

class Session;

// Runs one command line in `session`. `args` are the raw words after the program name
// (file names are bytes; one that is not UTF-8 is reported as unreadable). Plug-ins are
// loaded from `pluginMask` (for example "<folder>/plugins/*.so") into the session's host
// when the command needs them and none is loaded yet. "-" reads names from `in` (null: the
// process's standard input). With `pluginCatalog` (a file, see PluginCatalog), `tags` loads
// only the plug-ins its files need.
int RunCli(Session& session, const QByteArrayList& args, const QString& pluginMask, QTextStream& out,
           QTextStream& err, QIODevice* in = nullptr, const QString& pluginCatalog = QString());

}  // namespace sorv
