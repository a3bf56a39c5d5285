// sorvane-cli: the command-line tool on the core. Plug-ins come from plugins/ beside it.
#include <QCoreApplication>
#include <QTextStream>
#include <cstdio>

#include "cli/CliCommands.h"
#include "core/Session.h"
#include "host/PluginCatalog.h"
#include "host/TagEditorLib.h"
#include "platform/AppPaths.h"

// Arguments are passed to RunCli as raw bytes, leaving their decoding to it; the session is bound
// to the platform's config file path.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QByteArrayList args;
    for (int i = 1; i < argc; ++i) args << QByteArray(argv[i]);
    QTextStream out(stdout);
    QTextStream err(stderr);
    sorv::Session session(sorv::ConfigFilePath());
    const int result =
        sorv::RunCli(session, args, sorv::DefaultPluginMask(), out, err, nullptr, sorv::DefaultPluginCatalogPath());
    // Both streams are flushed before the result is returned, so everything printed reaches the
    // console.
    out.flush();
    err.flush();
    return result;
}
