// The records a tag plug-in exchanges with the host: value records (GetTagInfo,
// SetTagInfo), field descriptors (GetTagFieldInfo) and the library-info strings.
//
// Standard C++ and the SDK header only, so that every tag plug-in (and its fuzz targets)
// can link it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "TagEditorLibConsts.h"

namespace sorv::common {

// The bytes a text record carries before its terminating zero.
inline constexpr std::size_t kTextCapacity = TagValueSize - 1;

// A value record `name` = value; every other byte zero, the flag byte after the name too.
// A text longer than kTextCapacity is cut (the caller cuts on a character boundary).
void PutTextRecord(TTagInfoRec& record, const char* name, std::string_view text);
void PutIntegerRecord(TTagInfoRec& record, const char* name, int32_t value);
void PutFloatRecord(TTagInfoRec& record, const char* name, double value);

// A record's name: the bytes before its first zero byte, at most TagMaxNameLength (the
// flag byte is never part of it).
std::string RecordName(const TTagInfoRec& record);
// A text record's value: the bytes before its first zero byte (all 256 without one).
std::string TextValue(const TTagInfoRec& record);
// An integer record's value.
int32_t IntegerValue(const TTagInfoRec& record);

// GetLibInfo's copy: `text` into `buffer` of `maxLength` bytes, cut to fit and ended by
// a zero byte. Returns the bytes copied (0 for no buffer).
int32_t CopyLibInfo(const char* text, char* buffer, int32_t maxLength);

// The caption of the field `name` in code page 932, from the one table of captions every
// plug-in declares its fields with (FieldCaptions.txt); "" for a name it does not hold.
const char* FieldCaption(std::string_view name);

// A field as a plug-in declares it.
struct FieldDef {
    const char* name;
    int32_t type;
    bool editable;
    bool visible;
};
// Its descriptor: names cut to the record's size, the caption of its name, flags as the
// interface's -1/0.
void PutFieldDescriptor(TTagFieldRec& field, const FieldDef& def, void* extraData);

}  // namespace sorv::common
