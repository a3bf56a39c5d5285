#pragma once
// Runs sorvane-cli's command logic in-process and captures what it prints.
#include <QByteArrayList>
#include <QString>
#include <QTextStream>

#include "cli/CliCommands.h"

namespace sorv::test {

struct CliRun {
    int code;
    QString out;
    QString err;
};

inline CliRun RunCliCaptured(const QByteArrayList& args, const QString& pluginMask) {
    CliRun r;
    QTextStream out(&r.out);
    QTextStream err(&r.err);
    r.code = RunCli(args, pluginMask, out, err);
    out.flush();
    err.flush();
    return r;
}

}  // namespace sorv::test
