#pragma once
// sorvane-cli repair [--dry-run] FILE...: mojibake repair (MojibakeRepair.h) from the
// command line. `args` are the words after the command name. Results: 0 all went well,
// 1 a file could not be read, held a repair its charset cannot take, or was not written,
// 2 a usage error.
#include <QStringList>
#include <QTextStream>

namespace sorv {

class TTagEditorList;

int RunRepairCommand(const TTagEditorList& plugins, const QStringList& args, QTextStream& out, QTextStream& err);

}  // namespace sorv
