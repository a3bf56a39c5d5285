#pragma once
// Conversions between UTF-8, UTF-16 and the 8-bit code page (always code page 932,
// Shift-JIS, through iconv "CP932"), and the codes of the per-track character set.
//
// Every 8-bit input is taken up to its first NUL byte, every UTF-16 input up to its
// first NUL unit. Malformed UTF-8 decodes to U+FFFD; bytes that are not code page 932
// decode to U+FFFD; characters that code page 932 cannot represent become '?'. The code
// page is Windows' one: the single bytes 0x80, 0xA0 and 0xFD-0xFF, which iconv refuses,
// map to U+0080, U+F8F0 and U+F8F1-U+F8F3 and back.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace sorv {

// Values of the host field "charset" (indexes into CharsetList).
enum TrackCharset : int32_t {
    csNone = -1,        // the plug-in reported none
    csShiftJis = 0,     // stored texts are code page 932
    csUtf8 = 1,         // stored texts are UTF-8
    csUtf16 = 2,        // accepted and treated exactly like csUtf8
    csWindows1252 = 3,  // stored texts are Windows-1252
};

// True when a track of this charset stores its texts as UTF-8 (1 and 2).
inline bool IsUtf8Charset(int charset) {
    return charset == csUtf8 || charset == csUtf16;
}

inline bool IsWindows1252Charset(int charset) {
    return charset == csWindows1252;
}

// True when every byte is below 0x80: such bytes read the same in code page 932 and UTF-8.
bool IsAscii(QByteArrayView bytes);

QByteArray Utf16ToUtf8(const QString& text);
QString Utf8ToUtf16(const QByteArray& bytes);
QString AnsiToUtf16(const QByteArray& bytes);
QByteArray Utf16ToAnsi(const QString& text);

// Windows-1252. The five bytes it leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) map
// to the control characters of the same value, as Windows maps them, so every byte
// survives a round trip; characters it cannot hold become '?'.
QString Cp1252ToUtf16(const QByteArray& bytes);
QByteArray Utf16ToCp1252(const QString& text);

// A track's stored text bytes as text, and text as such bytes, by the track's charset
// (UTF-8 for 1 and 2, Windows-1252 for 3, code page 932 otherwise).
QString TrackBytesToText(const QByteArray& bytes, int charset);
QByteArray TextToTrackBytes(const QString& text, int charset);
// Whether the charset holds every character of `text` (a round trip gives it back).
bool CharsetHolds(int charset, const QString& text);

// The lenient UTF-8 test used to guess a track's charset: only lead bytes are checked
// (0x80-0xBF or 0xF8-0xFF where a sequence starts means "not UTF-8"); bytes after a
// lead byte are skipped unexamined, a sequence cut by the end still counts as UTF-8.
// The scan stops at the first NUL in a lead position. Empty text is UTF-8.
bool IsUtf8(const QByteArray& bytes);

// Longest tag text is 255 bytes before its NUL.
inline constexpr int MaxTagTextBytes = 255;

// `bytes` cut to at most `maxBytes` without splitting a character: UTF-8 when `utf8`,
// else code page 932 (lead bytes 0x81-0x9F, 0xE0-0xFC take two bytes).
QByteArray CutText(const QByteArray& bytes, int maxBytes, bool utf8);
// The same by a track's charset (Windows-1252 is cut at any byte).
QByteArray CutTrackText(const QByteArray& bytes, int maxBytes, int charset);

}  // namespace sorv
