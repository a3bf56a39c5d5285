#include "cli/CddbCli.h"

namespace sorv {

int RunDiscIdCommand(const QStringList&, QTextStream&, QTextStream& err) {
    err << "sorvane-cli: discid: not available yet\n";
    return 2;
}

int RunCddbCommand(const QStringList&, QTextStream&, QTextStream& err) {
    err << "sorvane-cli: cddb: not available yet\n";
    return 2;
}

}  // namespace sorv
