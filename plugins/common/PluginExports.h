// The functions every tag plug-in exports (the SDK's signatures): the six, and SetTagInfoEx.
#pragma once

#include "TagEditorLibConsts.h"

// These are the plug-in's C entry points with the SDK's export and calling-convention macros. Each
// definition keeps every exception from crossing into the host.
TAGEDITOR_EXPORT int32_t TAGEDITOR_CALL Initialize(const HostServices* services);
TAGEDITOR_EXPORT int32_t TAGEDITOR_CALL GetLibInfo(int32_t index, char* buffer, int32_t maxLength);
TAGEDITOR_EXPORT int32_t TAGEDITOR_CALL ShowConfig();
TAGEDITOR_EXPORT int32_t TAGEDITOR_CALL GetTagInfo(const char16_t* fileName, TTagInfo* values, int32_t count);
// SetTagInfo is SetTagInfoEx with no save context, so it makes no check of the file's expected
// state.
TAGEDITOR_EXPORT int32_t TAGEDITOR_CALL SetTagInfo(const char16_t* fileName, TTagInfo* values);
TAGEDITOR_EXPORT int32_t TAGEDITOR_CALL GetTagFieldInfo(TTagFieldList* fields, int32_t count);
TAGEDITOR_EXPORT int32_t TAGEDITOR_CALL SetTagInfoEx(const char16_t* fileName, TTagInfo* values,
                                                     const TSaveContext* context);
