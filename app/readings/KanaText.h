#pragma once
// Kana and kanji as the readings see them: which characters need a reading, and the
// conversions between hiragana, katakana and half-width katakana.
#include <QString>

namespace sorv {

// Kanji: the unified ideographs (with extension A and the supplementary planes), the
// compatibility ideographs, and the marks that stand for one (々 〆 〇).
bool IsKanji(char32_t c);
// Hiragana letters and the iteration marks ゝ ゞ.
bool IsHiragana(char32_t c);
// Katakana letters, the prolonged sound mark ー and the iteration marks ヽ ヾ.
bool IsKatakana(char32_t c);

// Hiragana letters and marks as katakana; everything else as it is.
QString HiraganaToKatakana(const QString& text);
// Katakana letters and marks that have a hiragana form as hiragana (ヷ..ヺ and ー stay).
QString KatakanaToHiragana(const QString& text);
// Half-width katakana (with their voicing marks) as full-width katakana; half-width
// punctuation and everything else as it is.
QString WidenHalfwidthKana(const QString& text);

}  // namespace sorv
