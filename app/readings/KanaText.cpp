#include "readings/KanaText.h"

namespace sorv {

namespace {

// Hiragana ぁ..ゖ and katakana ァ..ヶ are the same letters 0x60 apart; so are ゝゞ and ヽヾ.
constexpr char16_t kKanaOffset = 0x60;

bool IsHiraganaLetter(char16_t c) {
    return (c >= 0x3041 && c <= 0x3096) || c == 0x309D || c == 0x309E;
}
bool IsKatakanaLetter(char16_t c) {
    return (c >= 0x30A1 && c <= 0x30F6) || c == 0x30FD || c == 0x30FE;
}
// Half-width katakana ｦ..ﾝ and the voicing marks ﾞ ﾟ (the punctuation before them stays).
bool IsHalfwidthKana(char16_t c) {
    return c >= 0xFF66 && c <= 0xFF9F;
}

}  // namespace

bool IsKanji(char32_t c) {
    return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0x20000 && c <= 0x3FFFF) || c == 0x3005 || c == 0x3006 || c == 0x3007;
}

bool IsHiragana(char32_t c) {
    return c <= 0xFFFF && IsHiraganaLetter(static_cast<char16_t>(c));
}

bool IsKatakana(char32_t c) {
    return (c >= 0x30A1 && c <= 0x30FA) || (c >= 0x30FC && c <= 0x30FE) || (c >= 0x31F0 && c <= 0x31FF);
}

QString HiraganaToKatakana(const QString& text) {
    QString out = text;
    for (QChar& ch : out)
        if (IsHiraganaLetter(ch.unicode())) ch = QChar(static_cast<char16_t>(ch.unicode() + kKanaOffset));
    return out;
}

QString KatakanaToHiragana(const QString& text) {
    QString out = text;
    for (QChar& ch : out)
        if (IsKatakanaLetter(ch.unicode())) ch = QChar(static_cast<char16_t>(ch.unicode() - kKanaOffset));
    return out;
}

QString WidenHalfwidthKana(const QString& text) {
    qsizetype i = 0;
    while (i < text.size() && !IsHalfwidthKana(text[i].unicode())) ++i;
    if (i == text.size()) return text;
    // Compatibility composition maps each run to full width and joins a letter with the
    // voicing mark after it (ｶﾞ to ガ).
    QString out = text.left(i);
    while (i < text.size()) {
        qsizetype end = i;
        while (end < text.size() && IsHalfwidthKana(text[end].unicode())) ++end;
        if (end > i) {
            out += text.mid(i, end - i).normalized(QString::NormalizationForm_KC);
            i = end;
        } else {
            out += text[i++];
        }
    }
    return out;
}

}  // namespace sorv
