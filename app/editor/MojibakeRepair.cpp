#include "editor/MojibakeRepair.h"

#include "data/FieldText.h"
#include "data/Tracks.h"
#include "text/Charset.h"

namespace sorv {

namespace {

bool HasNonAscii(const QString& text) {
    for (QChar c : text)
        if (c.unicode() >= 0x80) return true;
    return false;
}

// No control characters (tab and line breaks allowed), no private-use or replacement
// characters: what a tag value is made of.
bool PlausibleText(const QString& text) {
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 && u != '\t' && u != '\n' && u != '\r') return false;
        if (u >= 0x7F && u < 0xA0) return false;
        if (u >= 0xE000 && u <= 0xF8FF) return false;
        if (u == 0xFFFD) return false;
    }
    return true;
}

bool JapaneseLetter(char16_t u) {
    return (u >= 0x3041 && u <= 0x30FF) ||  // hiragana, katakana
           (u >= 0x4E00 && u <= 0x9FFF);    // CJK ideographs
}

std::optional<QString> FromUtf8(const QByteArray& bytes) {
    QString decoded = QString::fromUtf8(bytes);
    if (decoded.toUtf8() != bytes || !PlausibleText(decoded)) return std::nullopt;
    return decoded;
}

std::optional<QString> FromCp932(const QByteArray& bytes) {
    const QString decoded = AnsiToUtf16(bytes);
    if (Utf16ToAnsi(decoded) != bytes || !PlausibleText(decoded)) return std::nullopt;
    // Japanese text: every character beyond ASCII a kana, a kanji, Japanese punctuation
    // or a full- or half-width form, at least two kana or kanji, and none of them right
    // beside a Latin letter. Latin words with accents seldom pair up into code page 932
    // at all; when they do ("Frère": r, a kanji, e) the kanji sits between letters.
    int japanese = 0;
    const auto latin = [&](qsizetype i) {
        if (i < 0 || i >= decoded.size()) return false;
        const char16_t u = decoded[i].unicode();
        return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z');
    };
    for (qsizetype i = 0; i < decoded.size(); ++i) {
        const char16_t u = decoded[i].unicode();
        if (JapaneseLetter(u)) {
            ++japanese;
            if (latin(i - 1) || latin(i + 1)) return std::nullopt;
        } else if (u >= 0x80 && !(u >= 0x3000 && u <= 0x303F) && !(u >= 0xFF01 && u <= 0xFF9F)) {
            return std::nullopt;
        }
    }
    if (japanese < 2) return std::nullopt;
    return decoded;
}

}  // namespace

std::optional<QString> RepairMojibake(const QString& text) {
    if (!HasNonAscii(text) || !CharsetHolds(csWindows1252, text)) return std::nullopt;
    const QByteArray bytes = Utf16ToCp1252(text);
    if (Cp1252ToUtf16(bytes) != text) return std::nullopt;
    // UTF-8 first: its sequences are far too regular to occur by chance.
    if (auto utf8 = FromUtf8(bytes); utf8 && *utf8 != text) return utf8;
    if (auto sjis = FromCp932(bytes); sjis && *sjis != text) return sjis;
    return std::nullopt;
}

std::vector<MojibakeFix> FindMojibake(const TTrackDataList& tracks, const std::vector<int>& rows) {
    std::vector<MojibakeFix> fixes;
    for (int row : rows) {
        if (row < 0 || row >= tracks.Count()) continue;
        const TTrackData& track = tracks.Item(row);
        for (int f = 0; f < track.FieldCount(); ++f) {
            const TTagFieldRec& field = track.Field(f);
            if (field.ValueType != tvText && field.ValueType != tvMemo && field.ValueType != tvListText) continue;
            const QByteArray name(field.Name, static_cast<qsizetype>(qstrnlen(field.Name, TagNameSize)));
            if (name == "filename") continue;
            const QString before = FieldText(track, name);
            if (auto after = RepairMojibake(before)) fixes.push_back({row, name, before, *after});
        }
    }
    return fixes;
}

CharsetPass ApplyMojibakeFixes(TTrackDataList& tracks, const std::vector<MojibakeFix>& fixes,
                               const ConvertQuestion& ask) {
    CharsetPass pass(tracks);
    for (const MojibakeFix& fix : fixes) pass.Note(fix.row, fix.field, fix.after);
    pass.Resolve(ask);
    for (const MojibakeFix& fix : fixes) {
        if (fix.row < 0 || fix.row >= tracks.Count() || !pass.Allowed(fix.row)) continue;
        TTrackData& track = tracks.Item(fix.row);
        if (StoreFieldText(track, fix.field, fix.after) == StoreResult::Stored) track.SetModified(true);
    }
    return pass;
}

}  // namespace sorv
