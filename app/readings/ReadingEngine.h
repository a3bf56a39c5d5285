#pragma once
// Readings (yomigana) of Japanese text through MeCab with the IPA dictionary. Kanji and
// kana become a katakana (or hiragana) reading; Latin letters, digits, symbols and white
// space stay as they are.
//
// MeCab and its dictionary are loaded on the first reading, not with the program: the
// dictionary alone maps some 50 MB, which no start of the window should pay for. A
// missing library or dictionary leaves the engine unloaded with a message saying why.
//
// One engine serves one thread at a time.
#include <QHash>
#include <QString>
#include <memory>

namespace sorv {

enum class KanaScript { Katakana, Hiragana };

struct Reading {
    QString text;          // the reading (the whole text, kept parts included)
    bool complete = true;  // false when some kanji had no reading and were kept as they are
};

class ReadingEngine {
public:
    // The IPA dictionary in UTF-8 that Debian's mecab-ipadic-utf8 installs.
    static QString DefaultDictionary();

    explicit ReadingEngine(const QString& dictionaryFolder = DefaultDictionary());
    ~ReadingEngine();
    ReadingEngine(const ReadingEngine&) = delete;
    ReadingEngine& operator=(const ReadingEngine&) = delete;

    const QString& DictionaryFolder() const { return dictionary_; }
    // Reads from now on with the dictionary in `folder` (loaded on the next reading).
    void SetDictionaryFolder(const QString& folder);

    // Loads MeCab and the dictionary unless done already. False when they cannot be
    // loaded (ErrorText() says why, in the interface's words); a later call tries again.
    bool Load();
    bool IsLoaded() const { return tagger_ != nullptr; }
    const QString& ErrorText() const { return error_; }

    // The reading of `text` (loading first). Without MeCab: the text with only its kana
    // converted, not complete.
    Reading Read(const QString& text, KanaScript script = KanaScript::Katakana);

private:
    struct Tagger;
    Reading ReadKatakana(const QString& text);

    QString dictionary_;
    QString error_;
    std::unique_ptr<Tagger> tagger_;
    QHash<QString, Reading> cache_;  // katakana readings already made
};

}  // namespace sorv
