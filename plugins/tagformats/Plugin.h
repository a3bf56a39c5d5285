// The plug-in's operations behind its six exports (the exports add only the guard that
// keeps exceptions inside the library).
#pragma once

#include <string>

#include "PluginExports.h"
#include "TagEditorLibConsts.h"

namespace sorv::tagformats {

int32_t PluginGetLibInfo(int32_t index, char* buffer, int32_t maxLength);
int32_t PluginGetTagFieldInfo(TTagFieldList* fields, int32_t count);
int32_t PluginGetTagInfo(const char16_t* fileName, TTagInfo* values, int32_t count);
int32_t PluginSetTagInfo(const char16_t* fileName, TTagInfo* values);

}  // namespace sorv::tagformats
