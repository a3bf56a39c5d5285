// Routines that fill and read the interface's 512-byte value records.
#pragma once

#include <string>

#include "PluginText.h"
#include "TagEditorLibConsts.h"

namespace sorv::plugin {

void PutStringRecord(TTagInfoRec& record, const char* name, const std::string& text);
void PutIntegerRecord(TTagInfoRec& record, const char* name, int32_t value);
void PutFloatRecord(TTagInfoRec& record, const char* name, double value);
// The bytes of Value up to its first zero byte (at most 256).
std::string GetStringValue(const TTagInfoRec& record);
// Shared with the other plug-ins.
using common::FormatPlayTime;
using common::Utf16ToUtf8;

}  // namespace sorv::plugin
