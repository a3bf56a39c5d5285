// Xiph comments: the tag of Ogg Vorbis, Opus, Speex and FLAC files. Field names are
// matched as TagLib keeps them (upper case); every value is UTF-8.
#include <taglib/xiphcomment.h>

#include "TagKinds.h"

namespace sorv::tagformats {

using namespace TagLib;

// Tries the field's aliases in order; the first alias with a non-empty joined value wins.
std::optional<Found> ReadText(const Ogg::XiphComment& tag, TextField f) {
    const auto& map = tag.fieldListMap();
    for (const char* key : Keys(f).xiph) {
        const auto it = map.find(key);
        if (it != map.end() && !it->second.isEmpty()) {
            std::string t = Join(it->second);
            if (!t.empty()) return Found{t, false};
        }
    }
    return std::nullopt;
}

// Only the first value of a multi-valued field is read.
std::optional<std::string> ReadNumber(const Ogg::XiphComment& tag, const NumberKeys& k) {
    const auto it = tag.fieldListMap().find(k.xiph);
    if (it == tag.fieldListMap().end() || it->second.isEmpty()) return std::nullopt;
    return Utf8(it->second.front());
}

// Writes under the alias the tag already uses, or the first alias when none is present, and
// removes the other aliases so the field ends up under one key. addField with replace set drops
// the key's earlier values.
bool WriteText(Ogg::XiphComment& tag, TextField f, const std::string& text, Legacy /*form*/) {
    const FieldKeys& k = Keys(f);
    const char* key = k.xiph.front();
    for (const char* alias : k.xiph)
        if (tag.contains(alias)) {
            key = alias;
            break;
        }
    for (const char* alias : k.xiph)
        if (alias != key) tag.removeFields(alias);
    if (text.empty())
        tag.removeFields(key);
    else
        tag.addField(key, FromUtf8(text), true);
    return true;
}

// The current first value is passed to NumberText along with the new number; an empty result
// removes the field.
bool WriteNumber(Ogg::XiphComment& tag, const NumberKeys& k, int32_t value) {
    const auto it = tag.fieldListMap().find(k.xiph);
    const std::string old = it != tag.fieldListMap().end() && !it->second.isEmpty() ? Utf8(it->second.front()) : "";
    const std::string t = NumberText(value, k, old);
    if (t.empty())
        tag.removeFields(k.xiph);
    else
        tag.addField(k.xiph, FromUtf8(t), true);
    return true;
}

}  // namespace sorv::tagformats
