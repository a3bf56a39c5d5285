/*
 * Fills and reads the value records. Each Put routine first clears the whole record and writes its
 * name, then places the value at the start of Value: text zero-padded, or the raw native bytes of
 * an int32_t or double.
 */
#include "sorvPluginUtils.h"

#include <cstring>

namespace sorv::plugin {

namespace {
void PutName(TTagInfoRec& record, const char* name) {
    // Clearing first leaves every unwritten byte zero, so a shorter text or name is followed by
    // zeros.
    std::memset(&record, 0, sizeof record);
    SetFixedText(record.Name, TagMaxNameLength + 1, name, std::strlen(name));  // the flag byte stays 0
}
}  // namespace

void PutStringRecord(TTagInfoRec& record, const char* name, const std::string& text) {
    PutName(record, name);
    SetFixedText(reinterpret_cast<char*>(record.Value), TagValueSize, text.data(), text.size());
}

void PutIntegerRecord(TTagInfoRec& record, const char* name, int32_t value) {
    PutName(record, name);
    std::memcpy(record.Value, &value, sizeof value);
}

void PutFloatRecord(TTagInfoRec& record, const char* name, double value) {
    PutName(record, name);
    std::memcpy(record.Value, &value, sizeof value);
}

std::string GetStringValue(const TTagInfoRec& record) {
    const char* text = reinterpret_cast<const char*>(record.Value);
    return std::string(text, FixedTextLength(text, TagValueSize));
}

}  // namespace sorv::plugin
