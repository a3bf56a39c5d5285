// The plug-in's operations behind its six exports (the exports add only the guard that
// keeps exceptions inside the library).
#pragma once

#include <string>

#include "TagEditorLibConsts.h"

namespace sorv::tagformats {

int32_t PluginGetLibInfo(int32_t index, char* buffer, int32_t maxLength);
int32_t PluginGetTagFieldInfo(TTagFieldList* fields, int32_t count);
int32_t PluginGetTagInfo(const char16_t* fileName, TTagInfo* values, int32_t count);
int32_t PluginSetTagInfo(const char16_t* fileName, TTagInfo* values);

// A host file name (UTF-16) as the file system's bytes (UTF-8); unpaired surrogates
// become U+FFFD.
std::string Utf16ToUtf8(const char16_t* text);

}  // namespace sorv::tagformats

TAGEDITOR_EXPORT int32_t TAGEDITOR_CALL Initialize(const HostServices* services);
TAGEDITOR_EXPORT int32_t TAGEDITOR_CALL GetLibInfo(int32_t index, char* buffer, int32_t maxLength);
TAGEDITOR_EXPORT int32_t TAGEDITOR_CALL ShowConfig();
TAGEDITOR_EXPORT int32_t TAGEDITOR_CALL GetTagInfo(const char16_t* fileName, TTagInfo* values, int32_t count);
TAGEDITOR_EXPORT int32_t TAGEDITOR_CALL SetTagInfo(const char16_t* fileName, TTagInfo* values);
TAGEDITOR_EXPORT int32_t TAGEDITOR_CALL GetTagFieldInfo(TTagFieldList* fields, int32_t count);
