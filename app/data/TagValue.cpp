/*
 * Turns a TagValue variant into text, charset bytes or numbers. TagValueToText is the base form
 * the other functions fall back on, and the numeric readers accept both stored numbers and texts
 * that read as decimal.
 */
#include "data/TagValue.h"

#include <QLocale>

#include "text/Charset.h"

namespace sorv {

QString TagValueToText(const TagValue& v) {
    if (const auto* i = std::get_if<int32_t>(&v)) return QString::number(*i);
    // The shortest form that reads back as the same double: 0.1 gives "0.1", not
    // "0.10000000000000001".
    if (const auto* d = std::get_if<double>(&v)) return QString::number(*d, 'g', QLocale::FloatingPointShortest);
    if (const auto* b = std::get_if<QByteArray>(&v)) return AnsiToUtf16(*b);
    if (const auto* s = std::get_if<QString>(&v)) return *s;
    return {};
}

QByteArray TagValueToBytes(const TagValue& v, int charset) {
    const bool ansi = !IsUtf8Charset(charset) && !IsWindows1252Charset(charset);
    if (const auto* b = std::get_if<QByteArray>(&v)) {
        // For a code page 932 track, 8-bit text is already in its bytes; for UTF-8 and
        // Windows-1252 it is decoded from code page 932 first.
        if (ansi) return *b;
        return TextToTrackBytes(AnsiToUtf16(*b), charset);
    }
    return TextToTrackBytes(TagValueToText(v), charset);
}

QString TagValueToUtf8Text(const TagValue& v) {
    if (const auto* b = std::get_if<QByteArray>(&v)) return Utf8ToUtf16(*b);
    return TagValueToText(v);
}

int32_t TagValueToInt(const TagValue& v, bool* ok) {
    bool parsed = false;
    int32_t result = 0;
    if (const auto* i = std::get_if<int32_t>(&v)) {
        result = *i;
        parsed = true;
    } else if (!IsEmptyValue(v)) {
        // Surrounding blanks are trimmed: " 42 " reads as 42, while "4x" fails and yields 0.
        result = TagValueToText(v).trimmed().toInt(&parsed, 10);
        if (!parsed) result = 0;
    }
    if (ok) *ok = parsed;
    return result;
}

double TagValueToDouble(const TagValue& v, bool* ok) {
    bool parsed = false;
    double result = 0;
    if (const auto* d = std::get_if<double>(&v)) {
        result = *d;
        parsed = true;
    } else if (const auto* i = std::get_if<int32_t>(&v)) {
        result = *i;
        parsed = true;
    } else if (!IsEmptyValue(v)) {
        result = TagValueToText(v).trimmed().toDouble(&parsed);
        if (!parsed) result = 0;
    }
    if (ok) *ok = parsed;
    return result;
}

}  // namespace sorv
