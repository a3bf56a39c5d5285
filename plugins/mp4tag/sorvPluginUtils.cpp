#include "sorvPluginUtils.h"

#include <cstdio>
#include <cstring>

namespace sorv::plugin {

namespace {
void PutName(TTagInfoRec& record, const char* name) {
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

std::string FormatPlayTime(int64_t seconds) {
    const unsigned long long total =
        seconds < 0 ? 0ull - static_cast<unsigned long long>(seconds) : static_cast<unsigned long long>(seconds);
    char buf[48];
    std::snprintf(buf, sizeof buf, "%llu:%2.2llu", total / 60, total % 60);
    return buf;
}

std::string Utf16ToUtf8(const char16_t* text) {
    std::string out;
    if (!text) return out;
    for (const char16_t* p = text; *p; ++p) {
        char32_t c = *p;
        if (c >= 0xD800 && c <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (p[1] - 0xDC00);
            ++p;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

}  // namespace sorv::plugin
