// Routines that fill and read the interface's 512-byte value records.
#pragma once

#include <string>

#include "TagEditorLibConsts.h"

namespace sorv::plugin {

void PutStringRecord(TTagInfoRec& record, const char* name, const std::string& text);
void PutIntegerRecord(TTagInfoRec& record, const char* name, int32_t value);
void PutFloatRecord(TTagInfoRec& record, const char* name, double value);
// The bytes of Value up to its first zero byte (at most 256).
std::string GetStringValue(const TTagInfoRec& record);
// "%d:%2.2d" of the whole minutes and the remaining seconds, both as absolute values.
std::string FormatPlayTime(int64_t seconds);
// A host file name (UTF-16) as the file system's bytes (UTF-8); unpaired surrogates
// become U+FFFD.
std::string Utf16ToUtf8(const char16_t* text);

}  // namespace sorv::plugin
