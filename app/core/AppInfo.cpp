/*
 * Builds a TAppInfo from the version, description and legal notice compiled in as build macros.
 */
#include "core/AppInfo.h"

#include "version.h"

namespace sorv {

TAppInfo ReadAppInfo() {
    return TAppInfo{QStringLiteral(SORVANE_FILE_VERSION), QStringLiteral(SORVANE_FILE_DESCRIPTION),
                    QStringLiteral(SORVANE_LEGAL_NOTICE)};
}

}  // namespace sorv
