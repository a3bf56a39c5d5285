#pragma once
// TagValue: the typed value exchanged with tracks by GetValue/SetValue.
//
//   std::monostate  unassigned (a field of an unknown type code)
//   TagNull         null (the track has no descriptor of that name)
//   int32_t         tvInteger, tvListIndex
//   double          tvFloat
//   QByteArray      8-bit text: code page 932, or raw bytes (always for "filename")
//   QString         UTF-16 text
//
// Helpers turn any of them into text or a number the way SetValue does.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <variant>

namespace sorv {

struct TagNull {
    bool operator==(const TagNull&) const = default;
};

using TagValue = std::variant<std::monostate, TagNull, int32_t, double, QByteArray, QString>;

inline bool IsUnassigned(const TagValue& v) {
    return std::holds_alternative<std::monostate>(v);
}
inline bool IsNull(const TagValue& v) {
    return std::holds_alternative<TagNull>(v);
}
// Unassigned or null.
inline bool IsEmptyValue(const TagValue& v) {
    return IsUnassigned(v) || IsNull(v);
}

// The value as UTF-16 text: "" for unassigned and null, decimal for integers, the
// shortest round-trip form with "." for doubles, 8-bit text decoded from code page 932.
QString TagValueToText(const TagValue& v);

// The value as 8-bit text for a track of the given charset: QByteArray as it is, other
// values through TagValueToText then encoded (UTF-8 when IsUtf8Charset, Windows-1252 for
// csWindows1252, else code page 932).
QByteArray TagValueToBytes(const TagValue& v, int charset);

// Like QByteArray bytes taken as UTF-8 (not code page 932): for "filename" values.
QString TagValueToUtf8Text(const TagValue& v);

// The value read as a decimal int32 (its text form, surrounding blanks allowed);
// `ok` false and 0 when it is none.
int32_t TagValueToInt(const TagValue& v, bool* ok = nullptr);
// The value read as a floating number with "." as separator; `ok` false and 0 when none.
double TagValueToDouble(const TagValue& v, bool* ok = nullptr);

}  // namespace sorv
