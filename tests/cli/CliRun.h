#pragma once
// Runs sorvane-cli's command logic in-process and captures what it prints.
#include <QByteArrayList>
#include <QString>
#include <QTextStream>

#include "cli/CliCommands.h"
#include "core/Session.h"

namespace sorv::test {

struct CliRun {
    int code;
    QString out;
    QString err;
};

// Each run has a session of its own, as each run of the program has; its settings come
// from `settingsFile` (none: the defaults); "-" reads from `in`.
inline CliRun RunCliCaptured(const QByteArrayList& args, const QString& pluginMask,
                             const QString& settingsFile = QString(), QIODevice* in = nullptr) {
    Session session(settingsFile);
    CliRun r;
    QTextStream out(&r.out);
    QTextStream err(&r.err);
    r.code = RunCli(session, args, pluginMask, out, err, in);
    out.flush();
    err.flush();
    return r;
}

}  // namespace sorv::test
