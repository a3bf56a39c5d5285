#include "PluginText.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace sorv::common {

void AppendUtf8(std::string& out, char32_t c) {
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
        AppendUtf8(out, c);
    }
    return out;
}

std::string FormatPlayTime(int64_t seconds) {
    const unsigned long long total =
        seconds < 0 ? 0ull - static_cast<unsigned long long>(seconds) : static_cast<unsigned long long>(seconds);
    // Minutes, then seconds in two digits: "3:07" (every read makes one, so no printf).
    char buf[32];
    char* end = std::to_chars(buf, buf + sizeof buf - 3, total / 60).ptr;
    const unsigned rest = static_cast<unsigned>(total % 60);
    *end++ = ':';
    *end++ = static_cast<char>('0' + rest / 10);
    *end++ = static_cast<char>('0' + rest % 10);
    return std::string(buf, end);
}

int32_t CopyLibInfo(const char* text, char* buffer, int32_t maxLength) {
    if (!buffer || maxLength <= 0) return 0;
    const std::size_t n = std::min<std::size_t>(std::strlen(text), std::size_t(maxLength) - 1);
    std::memcpy(buffer, text, n);
    buffer[n] = '\0';
    return int32_t(n);
}

void PutFieldDescriptor(TTagFieldRec& field, const FieldDef& def, void* extraData) {
    std::memset(&field, 0, sizeof field);
    SetFixedText(field.Name, TagNameSize, def.name, std::strlen(def.name));
    SetFixedText(field.Caption, TagNameSize, def.caption, std::strlen(def.caption));
    field.ValueType = def.type;
    field.Editable = def.editable ? -1 : 0;
    field.Visible = def.visible ? -1 : 0;
    field.ExtraData = extraData;
}

}  // namespace sorv::common
