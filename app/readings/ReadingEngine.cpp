/*
 * Gives Japanese text a katakana reading by running MeCab over its UTF-8 bytes and walking the
 * token list it returns. The library is opened once per process and its functions bound into a
 * shared table; each engine makes its own tagger on demand for its dictionary folder, and keeps it
 * only if that dictionary is UTF-8. Tokens without kanji keep their text with hiragana turned to
 * katakana, tokens with kanji take field 7 of the feature line, and the bytes between tokens are
 * copied. Results are cached per source text.
 */
#include "readings/ReadingEngine.h"

#include <mecab.h>

#include <QFileInfo>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/DynamicLibrary.h"
#include "readings/KanaText.h"

namespace sorv {

namespace {

// Each pointer takes its type from mecab.h's declaration, so calls through it are checked against
// the header.
struct MecabApi {
    decltype(&::mecab_new) create = nullptr;
    decltype(&::mecab_destroy) destroy = nullptr;
    decltype(&::mecab_strerror) strerror = nullptr;
    decltype(&::mecab_sparse_tonode2) parse = nullptr;
    decltype(&::mecab_dictionary_info) dictionaryInfo = nullptr;
};

struct LoadedMecab {
    DynamicLibrary library;
    MecabApi api;
    QString error;  // why it could not be loaded; empty when it was
};

// Loaded once and kept for the life of the process.
const LoadedMecab& LoadMecab() {
    // Initialised once, with the language's static-initialisation locking if threads race; the
    // object is never freed, so the destroy pointer stays usable in any Tagger destructor.
    static const LoadedMecab* loaded = [] {
        auto* l = new LoadedMecab;
        // Clears every bound pointer and closes the library, so a half-bound table is never used;
        // the message names the library and gives the loader's reason.
        const auto fail = [l](const QString& why) {
            l->api = {};
            l->error = QStringLiteral(
                           "読みを付けるための MeCab (%1) を読み込めません: %2\r\n"
                           "libmecab2 パッケージが要ります。")
                           .arg(QStringLiteral(SORVANE_LIBMECAB_NAME), why);
            l->library.Close();
            return l;
        };
        DynamicLibrary& library = l->library;
        if (!library.Open(QByteArrayLiteral(SORVANE_LIBMECAB_NAME))) return fail(library.ErrorText());
        bool complete = true;
        // Casts the symbol to the slot's own pointer type; all five are bound even after one is
        // missing, and complete records whether any came back null.
        const auto bind = [&](auto& slot, const char* symbol) {
            slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(library.Symbol(symbol));
            complete = complete && slot != nullptr;
        };
        MecabApi& a = l->api;
        bind(a.create, "mecab_new");
        bind(a.destroy, "mecab_destroy");
        bind(a.strerror, "mecab_strerror");
        bind(a.parse, "mecab_sparse_tonode2");
        bind(a.dictionaryInfo, "mecab_dictionary_info");
        if (!complete) return fail(library.ErrorText());
        return l;
    }();
    return *loaded;
}

// The next code point of valid UTF-8 (what MeCab hands back of QString::toUtf8 text).
char32_t NextCodePoint(const char*& p, const char* end) {
    // Below 0x80 the byte is the character; otherwise the lead's top bits give the continuation
    // count, e.g. あ = E3 81 82: extra 2, mask 0x0F gives 3, then (3<<6|1)<<6|2 = 0x3042.
    const auto b = static_cast<unsigned char>(*p++);
    if (b < 0x80) return b;
    const int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
    char32_t c = b & (0x3F >> extra);
    // Stops at end, so a cut sequence yields a partial value instead of reading past the buffer.
    for (int i = 0; i < extra && p < end; ++i) c = (c << 6) | (static_cast<unsigned char>(*p++) & 0x3F);
    return c;
}

// Encodes one code point, e.g. ア U+30A2 as E3 82 A2.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// `text` with its hiragana as katakana.
void AppendAsKatakana(std::string& out, std::string_view text) {
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        const char* start = p;
        const char32_t c = NextCodePoint(p, end);
        // Hiragana and ゝゞ sit 0x60 below their katakana forms, e.g. あ U+3042 becomes ア U+30A2;
        // other characters are copied as their original bytes.
        if (IsHiragana(c))
            AppendUtf8(out, c + 0x60);
        else
            out.append(start, static_cast<size_t>(p - start));
    }
}

struct TokenKind {
    bool kanji = false;
    bool hiragana = false;
};

TokenKind KindOf(std::string_view text) {
    TokenKind kind;
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        const char32_t c = NextCodePoint(p, end);
        kind.kanji = kind.kanji || IsKanji(c);
        kind.hiragana = kind.hiragana || IsHiragana(c);
    }
    return kind;
}

// Field `index` of a MeCab feature line (comma-separated; the IPA dictionary puts the
// reading at 7). Empty when the line has fewer fields or the field is "*".
std::string_view FeatureField(const char* feature, int index) {
    // Skips index commas; e.g. index 1 of "a,*,c" finds "*" and gives empty, and index 7 of a
    // three-field line runs out of commas.
    std::string_view rest(feature);
    for (int i = 0; i < index; ++i) {
        const size_t comma = rest.find(',');
        if (comma == std::string_view::npos) return {};
        rest.remove_prefix(comma + 1);
    }
    const std::string_view field = rest.substr(0, rest.find(','));
    return field == "*" ? std::string_view() : field;
}

bool IsUtf8Name(const char* charset) {
    QByteArray name = QByteArray(charset).toLower();
    name.replace('-', "");
    name.replace('_', "");
    return name == "utf8";
}

}  // namespace

struct ReadingEngine::Tagger {
    mecab_t* mecab = nullptr;
    ~Tagger() {
        if (mecab) LoadMecab().api.destroy(mecab);
    }
};

QString ReadingEngine::DefaultDictionary() {
    return QStringLiteral(SORVANE_MECAB_DICTIONARY);
}

ReadingEngine::ReadingEngine(const QString& dictionaryFolder) : dictionary_(dictionaryFolder) {}

ReadingEngine::~ReadingEngine() = default;

void ReadingEngine::SetDictionaryFolder(const QString& folder) {
    if (folder == dictionary_) return;
    dictionary_ = folder;
    // The tagger and the cached readings belong to the old dictionary, so both go; the next Read
    // loads anew.
    tagger_.reset();
    cache_.clear();
    error_.clear();
}

bool ReadingEngine::Load() {
    if (tagger_) return true;
    const LoadedMecab& mecab = LoadMecab();
    if (!mecab.error.isEmpty()) {
        error_ = mecab.error;
        return false;
    }
    // MeCab's own message for a missing dictionary names none of it: look first.
    if (!QFileInfo(dictionary_ + QStringLiteral("/sys.dic")).isFile()) {
        error_ = QStringLiteral("読みの辞書が見つかりません: %1\r\nmecab-ipadic-utf8 パッケージが要ります。")
                     .arg(dictionary_);
        return false;
    }
    // The dictionary is named outright and no resource file is read: the system's and the
    // user's mecabrc may choose another dictionary, whose fields are laid out otherwise.
    QByteArray program = "sorvane", noRc = "-r", devNull = "/dev/null", dicOption = "-d",
               folder = dictionary_.toLocal8Bit();
    // argv points into the QByteArrays above, which live until after create returns.
    std::vector<char*> argv{program.data(), noRc.data(), devNull.data(), dicOption.data(), folder.data()};
    mecab_t* tagger = mecab.api.create(static_cast<int>(argv.size()), argv.data());
    if (!tagger) {
        // No tagger exists to ask, so the error is requested with a null tagger; an empty answer
        // adds nothing to the message.
        const QString why = QString::fromUtf8(mecab.api.strerror(nullptr));
        error_ = QStringLiteral("読みの辞書を開けません: %1").arg(dictionary_);
        if (!why.isEmpty()) error_ += QStringLiteral("\r\n") + why;
        return false;
    }
    // Held before the charset check so returning on a non-UTF-8 dictionary destroys the tagger;
    // tagger_ is set only after every check passed.
    auto holder = std::make_unique<Tagger>();
    holder->mecab = tagger;
    const mecab_dictionary_info_t* info = mecab.api.dictionaryInfo(tagger);
    if (!info || !info->charset || !IsUtf8Name(info->charset)) {
        error_ = QStringLiteral("読みの辞書が UTF-8 ではありません: %1 (%2)")
                     .arg(dictionary_, QString::fromLatin1(info && info->charset ? info->charset : "?"));
        return false;
    }
    tagger_ = std::move(holder);
    error_.clear();
    return true;
}

Reading ReadingEngine::Read(const QString& text, KanaScript script) {
    Reading reading;
    const auto cached = cache_.constFind(text);
    if (cached != cache_.constEnd()) {
        reading = *cached;
    } else {
        reading = ReadKatakana(text);
        // A folder's titles, artists and albums repeat; the cache is only bounded.
        if (cache_.size() >= 200000) cache_.clear();
        cache_.insert(text, reading);
    }
    // The cache holds katakana only; hiragana is converted per call, so one entry serves both
    // scripts.
    if (script == KanaScript::Hiragana) reading.text = KatakanaToHiragana(reading.text);
    return reading;
}

Reading ReadingEngine::ReadKatakana(const QString& text) {
    const QString wide = WidenHalfwidthKana(text);
    // Kana converted, and complete only when no kanji is present: カナ gives complete, 漢字 does not.
    if (!Load()) {
        Reading fallback{HiraganaToKatakana(wide), true};
        for (const char32_t c : wide.toUcs4()) fallback.complete = fallback.complete && !IsKanji(c);
        return fallback;
    }
    const QByteArray bytes = wide.toUtf8();
    const char* const begin = bytes.constData();
    const char* const end = begin + bytes.size();
    const MecabApi& api = LoadMecab().api;
    // Node surfaces point into bytes, which must live until the walk below ends.
    const mecab_node_t* node = api.parse(tagger_->mecab, begin, static_cast<size_t>(bytes.size()));
    if (!node) return {HiraganaToKatakana(wide), false};

    std::string out;
    out.reserve(static_cast<size_t>(bytes.size()) * 2);
    bool complete = true;
    const char* done = begin;
    for (; node; node = node->next) {
        if (node->stat == MECAB_BOS_NODE || node->stat == MECAB_EOS_NODE) continue;
        const char* surface = node->surface;
        // Surfaces outside this buffer or behind the copied part are skipped, so done only moves
        // forward and the copies stay in range.
        if (surface < done || surface + node->length > end) continue;  // not of this text
        out.append(done, static_cast<size_t>(surface - done));         // white space MeCab skipped
        const std::string_view token(surface, node->length);
        done = surface + node->length;
        const TokenKind kind = KindOf(token);
        if (!kind.kanji) {
            // Kana, Latin letters, digits and symbols: only hiragana change.
            if (kind.hiragana)
                AppendAsKatakana(out, token);
            else
                out.append(token);
            continue;
        }
        // Only normal nodes carry a dictionary reading; unknown-word nodes take the empty path.
        const std::string_view reading = node->stat == MECAB_NOR_NODE ? FeatureField(node->feature, 7) : "";
        if (reading.empty()) {
            complete = false;  // an unknown word: its kanji stay
            AppendAsKatakana(out, token);
        } else {
            AppendAsKatakana(out, reading);
        }
    }
    // Copies whatever follows the last token, such as trailing white space.
    out.append(done, static_cast<size_t>(end - done));
    return {QString::fromUtf8(out), complete};
}

}  // namespace sorv
