#pragma once
// The program's version information, compiled in from the build (the CMake project
// version, as four dotted numbers): shown in the About box and sent to CDDB servers as
// the client version.
#include <QString>

namespace sorv {

struct TAppInfo {
    QString FileVersion;
    QString FileDescription;
    QString LegalNotice;
};

TAppInfo ReadAppInfo();

}  // namespace sorv
