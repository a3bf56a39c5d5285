// A tag plug-in for tests and benchmarks, built once per scenario (TP_SCENARIO).
//
// Its "music files" are text: one "name=value" line per tag, value bytes as they are
// with "\\" and bytes below 0x20 written as \xHH. Fields of a number type are stored
// as decimal text and cross the boundary in binary, as the descriptors say. A file whose
// name holds "#changing#" is changed "by another program" during every write, which
// then fails.
// Texts over 255 bytes are handed out cut and flagged TagFlagTruncated; one sent back
// unchanged keeps the file's whole text.
// A save keeps the file's lines and changes the records sent, except those flagged
// TagFlagUnedited. The basic scenario also exports SetTagInfoEx: it writes only while the
// file has the state the host expects. Before that check, a file "NAME.sneak" beside the
// file replaces its content and is removed: another program's change that comes in
// between the host's look at the file and the write.
#include <TagEditorLibConsts.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#ifndef TP_SCENARIO
#error "TP_SCENARIO must be set"
#endif

#define TP_BASIC 1
#define TP_FIRST_MP3 2
#define TP_SECOND_MP3 3
#define TP_EMPTY_EXT 4
#define TP_COMMA_OGG 5
#define TP_MISSING_EXPORT 6
#define TP_ZERO 7
#define TP_THROWS 8
#define TP_NO_FIELDS 9
#define TP_SERVICE 10
#define TP_THROW_INIT 11
#define TP_INDEX_GENRE 12

namespace {

struct Scenario {
    const char* extensions;
    const char* description;
};

constexpr Scenario kScenario = []() -> Scenario {
    switch (TP_SCENARIO) {
        case TP_BASIC:
            return {".tst,.tsx", "Test tags"};
        case TP_FIRST_MP3:
            return {".mp3", "First mp3"};
        case TP_SECOND_MP3:
            return {".MP3,.ogg", "Second mp3"};
        case TP_EMPTY_EXT:
            return {"", "No extensions"};
        case TP_COMMA_OGG:
            return {",.ogg", "Comma ogg"};
        case TP_MISSING_EXPORT:
            return {".mis", "Missing export"};
        case TP_ZERO:
            return {".zro", "Reads nothing"};
        case TP_THROWS:
            return {".thr", "Throws"};
        case TP_NO_FIELDS:
            return {".nof", "No fields"};
        case TP_SERVICE:
            return {".svc", "Services"};
        case TP_INDEX_GENRE:
            return {".tig", "Index genre"};
        default:
            return {".err", "Throws at load"};
    }
}();

// Choice lists in the counted-array layout, alive as long as the library.
struct MoodList {
    int32_t refCount = -1;
    int32_t count = 3;
    const char* items[3] = {"calm", "happy", "sad"};
} moodStorage;
[[maybe_unused]] TTagListData moodList = moodStorage.items;

// The genre as an index into a list of the plug-in's own (scenario TP_INDEX_GENRE), whose
// indexes differ from the host's genre list.
struct GenreList {
    int32_t refCount = -1;
    int32_t count = 5;
    const char* items[5] = {"Blues", "Classic Rock", "Country", "Dance", "Rock"};
} genreStorage;
[[maybe_unused]] TTagListData genreList = genreStorage.items;
constexpr int32_t kGenreType = TP_SCENARIO == TP_INDEX_GENRE ? tvListIndex : tvListText;

struct FieldDef {
    const char* name;
    int32_t type;
    bool editable;
};

constexpr FieldDef kFields[] = {
    {"title", tvText, true},    {"artist", tvText, true},    {"album", tvText, true},     {"track", tvText, true},
    {"year", tvText, true},     {"genre", kGenreType, true}, {"comment", tvMemo, true},   {"duration", tvFloat, false},
    {"bitrate", tvText, false}, {"rating", tvInteger, true}, {"mood", tvListIndex, true}, {"length", tvText, false},
};

// Type of a name this plug-in knows: its fields, and "charset" (stored as a number).
int32_t TypeOf(const std::string& name, bool* known) {
    *known = true;
    for (const FieldDef& f : kFields) {
        if (name == f.name) return f.type;
    }
    if (name == "charset") return tvListIndex;
    *known = false;
    return tvText;
}

std::string ToUtf8(const char16_t* s) {
    std::string out;
    for (; *s; ++s) {
        uint32_t c = *s;
        if (c >= 0xD800 && c <= 0xDBFF && s[1] >= 0xDC00 && s[1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (s[1] - 0xDC00);
            ++s;
        }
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
    return out;
}

std::string Unescape(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
            out += static_cast<char>(std::stoi(text.substr(i + 2, 2), nullptr, 16));
            i += 3;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string Escape(const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        if (c < 0x20 || c == '\\') {
            char buf[5];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace

extern "C" {

TAGEDITOR_EXPORT int32_t Initialize(const HostServices* services);
TAGEDITOR_EXPORT int32_t GetLibInfo(int32_t index, char* buffer, int32_t maxLength);
TAGEDITOR_EXPORT int32_t ShowConfig();
TAGEDITOR_EXPORT int32_t GetTagInfo(const char16_t* fileName, TTagInfo* values, int32_t count);
TAGEDITOR_EXPORT int32_t SetTagInfo(const char16_t* fileName, TTagInfo* values);
#if TP_SCENARIO == TP_BASIC
TAGEDITOR_EXPORT int32_t SetTagInfoEx(const char16_t* fileName, TTagInfo* values, const TSaveContext* context);
#endif
#if TP_SCENARIO != TP_MISSING_EXPORT
TAGEDITOR_EXPORT int32_t GetTagFieldInfo(TTagFieldList* fields, int32_t count);
#endif
TAGEDITOR_EXPORT int32_t ProbeService();

}  // extern "C"

int32_t ProbeService() {
    return 42;
}

int32_t Initialize(const HostServices* services) {
    if (TP_SCENARIO == TP_SERVICE) {
        services->RegisterService("AddinMenu", reinterpret_cast<void*>(&ProbeService));
    }
    return 0;
}

int32_t GetLibInfo(int32_t index, char* buffer, int32_t maxLength) {
    if (TP_SCENARIO == TP_THROW_INIT) throw std::runtime_error("GetLibInfo broke");
    std::string text;
    switch (index) {
        case LibInfoVersion:
            text = "1.0";
            break;
        case LibInfoDescription:
            text = kScenario.description;
            break;
        case LibInfoExtensions:
            text = kScenario.extensions;
            break;
        case LibInfoAuthor:
            text = "Sorvane tests";
            break;
        default:
            return 0;
    }
    if (text.empty() || maxLength <= 0) return 0;
    const size_t n = std::min(text.size(), static_cast<size_t>(maxLength - 1));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = 0;
    return static_cast<int32_t>(n);
}

int32_t ShowConfig() {
    return -1;
}

int32_t GetTagInfo(const char16_t* fileName, TTagInfo* values, int32_t count) {
    if (TP_SCENARIO == TP_ZERO) return 0;
    if (TP_SCENARIO == TP_THROWS) throw std::runtime_error("cannot read");
    std::ifstream in(ToUtf8(fileName), std::ios::binary);
    if (!in) return 0;
    TTagInfoRec* recs = *values;
    int32_t n = 0;
    std::string line;
    while (n < count && std::getline(in, line)) {
        const size_t eq = line.find('=');
        if (eq == std::string::npos || eq == 0) continue;
        const std::string name = line.substr(0, eq);
        const std::string value = Unescape(line.substr(eq + 1));
        TTagInfoRec& rec = recs[n++];
        SetFixedText(rec.Name, TagNameSize, name.data(), name.size());
        bool known;
        switch (TypeOf(name, &known)) {
            case tvInteger:
            case tvListIndex: {
                const int32_t v = static_cast<int32_t>(std::strtol(value.c_str(), nullptr, 10));
                std::memcpy(rec.Value, &v, sizeof v);
                break;
            }
            case tvFloat: {
                const double v = std::strtod(value.c_str(), nullptr);
                std::memcpy(rec.Value, &v, sizeof v);
                break;
            }
            default: {
                // A longer text is handed out as its first bytes (whole UTF-8 characters),
                // flagged as cut.
                size_t n = value.size();
                if (n > TagValueSize - 1) {
                    n = TagValueSize - 1;
                    while (n > 0 && (static_cast<unsigned char>(value[n]) & 0xC0) == 0x80) --n;
                    SetTagFlags(rec, TagFlagTruncated);
                }
                std::memcpy(rec.Value, value.data(), n);
            }
        }
    }
    return n;
}

// The file's values by name, as they are stored (for keeping texts handed out cut).
std::vector<std::pair<std::string, std::string>> ReadStored(const std::string& path) {
    std::vector<std::pair<std::string, std::string>> stored;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        const size_t eq = line.find('=');
        if (eq != std::string::npos && eq > 0) stored.emplace_back(line.substr(0, eq), Unescape(line.substr(eq + 1)));
    }
    return stored;
}

int32_t SetTagInfo(const char16_t* fileName, TTagInfo* values) {
    if (TP_SCENARIO == TP_THROWS) throw std::runtime_error("cannot write");
    const int32_t count = CountedArrayLength(*values);
    const std::string path = ToUtf8(fileName);
    auto lines = ReadStored(path);
    for (int32_t i = 0; i < count; ++i) {
        const TTagInfoRec& rec = (*values)[i];
        // The host says what it edited; the plug-in's own truncation mark never comes back.
        const uint8_t flags = GetTagFlags(rec);
        if (flags & ~(TagFlagEdited | TagFlagUnedited)) return -100;
        if (flags & TagFlagUnedited) continue;
        const std::string name(rec.Name, FixedTextLength(rec.Name, TagMaxNameLength));
        bool known;
        const int32_t type = TypeOf(name, &known);
        if (!known) continue;
        TTagVariant v = ValueToVariant(rec.Value, type);
        std::string value;
        if (auto* n = std::get_if<int32_t>(&v)) value = std::to_string(*n);
        if (auto* d = std::get_if<double>(&v)) {
            char buf[32];
            std::snprintf(buf, sizeof buf, "%.17g", *d);
            value = buf;
        }
        if (auto* s = std::get_if<std::string>(&v)) value = *s;
        bool found = false;
        for (auto& [storedName, storedValue] : lines) {
            if (storedName != name) continue;
            found = true;
            // A text handed out cut and sent back unchanged keeps the whole text.
            if (std::holds_alternative<std::string>(v) && storedValue.size() > value.size() &&
                storedValue.size() > TagValueSize - 1 && storedValue.compare(0, value.size(), value) == 0 &&
                value.size() + 4 >= TagValueSize - 1)
                break;
            storedValue = value;
        }
        if (!found) lines.emplace_back(name, value);
    }
    std::ostringstream text;
    for (const auto& [name, value] : lines) text << name << '=' << Escape(value) << '\n';
    if (path.find("#changing#") != std::string::npos) {
        // Stands for a file another program changes while it is written: the write is
        // given up and the file is left as the other program made it.
        std::ofstream(path, std::ios::binary | std::ios::app) << "other=program\n";
        return -100;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return -100;
    out << text.str();
    return out.good() ? 0 : -100;
}

#if TP_SCENARIO == TP_BASIC
int32_t SetTagInfoEx(const char16_t* fileName, TTagInfo* values, const TSaveContext* context) {
    const std::string path = ToUtf8(fileName);
    std::ifstream sneak(path + ".sneak", std::ios::binary);
    if (sneak) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << sneak.rdbuf();
        sneak.close();
        std::remove((path + ".sneak").c_str());
    }
    if (context && context->Size >= sizeof(TSaveContext) && (context->Flags & SaveContextFileState)) {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) return -100;
        const auto ns = [](const timespec& t) { return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec; };
        if (uint64_t(st.st_dev) != context->Device || uint64_t(st.st_ino) != context->Inode ||
            int64_t(st.st_size) != context->FileSize || ns(st.st_mtim) != context->ModifiedNs ||
            ns(st.st_ctim) != context->ChangedNs)
            return TagResultChangedMeanwhile;
    }
    return SetTagInfo(fileName, values);
}
#endif

#if TP_SCENARIO != TP_MISSING_EXPORT
int32_t GetTagFieldInfo(TTagFieldList* fields, int32_t count) {
    if (TP_SCENARIO == TP_NO_FIELDS) return 0;
    int32_t n = 0;
    for (const FieldDef& f : kFields) {
        if (n >= count) break;
        TTagFieldRec& rec = (*fields)[n++];
        SetFixedText(rec.Name, TagNameSize, f.name, std::strlen(f.name));
        SetFixedText(rec.Caption, TagNameSize, f.name, std::strlen(f.name));
        rec.ValueType = f.type;
        rec.Editable = f.editable ? -1 : 0;
        rec.Visible = -1;
        rec.ExtraData = f.type != tvListIndex ? nullptr : std::strcmp(f.name, "genre") == 0 ? &genreList : &moodList;
    }
    return n;
}
#endif
