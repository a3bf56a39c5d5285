#pragma once
// "picture" of sorvane-cli: the pictures in the files' tags listed, one extracted, one
// embedded into many files, or removed. `args` are the words after the command name.
// Results: 0 all went well, 1 a failure, 2 a usage error.
#include <QStringList>
#include <QTextStream>

namespace sorv {

class Session;

int RunPictureCommand(Session& session, const QStringList& args, QTextStream& out, QTextStream& err);

}  // namespace sorv
