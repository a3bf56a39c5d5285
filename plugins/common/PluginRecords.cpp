/*
 * Writes and reads the fixed-size records the host exchanges with a plug-in. Every Put function
 * zeroes the whole record first and then writes the name, so unused bytes and the flag byte are
 * always zero. A value goes in as bounded text or as the raw native bytes of an int32 or a double,
 * and the readers take the bytes before the first zero. Field captions come from a table compiled
 * in from FieldCaptions.inc and are found by a linear search by name.
 */
#include "PluginRecords.h"

#include <algorithm>
#include <cstring>

namespace sorv::common {

namespace {

void PutRecordName(TTagInfoRec& record, const char* name) {
    // Zeroing comes first, so a short name or value leaves no bytes from an earlier use of the
    // record.
    std::memset(&record, 0, sizeof record);
    SetFixedText(record.Name, TagMaxNameLength + 1, name, std::strlen(name));  // the flag byte stays 0
}

struct Caption {
    std::string_view name;
    const char* cp932;
};
constexpr Caption kCaptions[] = {
#include "FieldCaptions.inc"
};

}  // namespace

void PutTextRecord(TTagInfoRec& record, const char* name, std::string_view text) {
    PutRecordName(record, name);
    SetFixedText(reinterpret_cast<char*>(record.Value), TagValueSize, text.data(), text.size());
}

void PutIntegerRecord(TTagInfoRec& record, const char* name, int32_t value) {
    PutRecordName(record, name);
    // The integer's native bytes fill the start of Value, and IntegerValue reads them back the
    // same way. The remaining value bytes stay zero.
    std::memcpy(record.Value, &value, sizeof value);
}

void PutFloatRecord(TTagInfoRec& record, const char* name, double value) {
    PutRecordName(record, name);
    std::memcpy(record.Value, &value, sizeof value);
}

std::string RecordName(const TTagInfoRec& record) {
    return std::string(record.Name, FixedTextLength(record.Name, TagMaxNameLength));
}

std::string TextValue(const TTagInfoRec& record) {
    const char* text = reinterpret_cast<const char*>(record.Value);
    return std::string(text, FixedTextLength(text, TagValueSize));
}

int32_t IntegerValue(const TTagInfoRec& record) {
    int32_t value;
    std::memcpy(&value, record.Value, sizeof value);
    return value;
}

int32_t CopyLibInfo(const char* text, char* buffer, int32_t maxLength) {
    if (!buffer || maxLength <= 0) return 0;
    // One byte is always kept for the terminator. For "abcdef" with maxLength 4, the buffer gets
    // "abc" plus a zero and 3 is returned; with maxLength 1 it gets just the zero.
    const std::size_t n = std::min<std::size_t>(std::strlen(text), std::size_t(maxLength) - 1);
    std::memcpy(buffer, text, n);
    buffer[n] = '\0';
    return int32_t(n);
}

const char* FieldCaption(std::string_view name) {
    for (const Caption& c : kCaptions)
        if (c.name == name) return c.cp932;
    return "";
}

void PutFieldDescriptor(TTagFieldRec& field, const FieldDef& def, void* extraData) {
    std::memset(&field, 0, sizeof field);
    const char* caption = FieldCaption(def.name);
    SetFixedText(field.Name, TagNameSize, def.name, std::strlen(def.name));
    SetFixedText(field.Caption, TagNameSize, caption, std::strlen(caption));
    field.ValueType = def.type;
    field.Editable = def.editable ? -1 : 0;
    field.Visible = def.visible ? -1 : 0;
    field.ExtraData = extraData;
}

}  // namespace sorv::common
