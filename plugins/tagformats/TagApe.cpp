// APE: the tag of Monkey's Audio, WavPack and Musepack files (and behind the audio of
// some MP3 files). Item keys are compared without regard to case; every value is Unicode.
#include <taglib/apefooter.h>
#include <taglib/apetag.h>

#include "TagKinds.h"

namespace sorv::tagformats {

using namespace TagLib;

std::optional<Found> ReadText(const APE::Tag& tag, TextField f) {
    const FieldKeys& k = Keys(f);
    for (const char* key : k.ape) {
        const std::string want = Upper(key);
        for (const auto& [name, item] : tag.itemListMap()) {
            if (Upper(Utf8(name)) != want || item.type() != APE::Item::Text) continue;
            std::string t = Join(item.values());
            if (!t.empty()) return Found{t, false};
        }
    }
    return std::nullopt;
}

std::optional<std::string> ReadNumber(const APE::Tag& tag, const NumberKeys& k) {
    const std::string want = Upper(k.ape);
    for (const auto& [name, item] : tag.itemListMap())
        if (Upper(Utf8(name)) == want && item.type() == APE::Item::Text) return Utf8(item.toString());
    return std::nullopt;
}

bool WriteText(APE::Tag& tag, TextField f, const std::string& text, Legacy /*form*/) {
    const FieldKeys& k = Keys(f);
    std::string key = k.ape.front();
    for (const char* alias : k.ape)
        for (const auto& [name, item] : tag.itemListMap())
            if (Upper(Utf8(name)) == Upper(alias)) key = Utf8(item.key());
    for (const char* alias : k.ape)
        if (Upper(alias) != Upper(key)) tag.removeItem(alias);
    if (text.empty())
        tag.removeItem(FromUtf8(key));
    else
        tag.addValue(FromUtf8(key), FromUtf8(text), true);
    return true;
}

bool WriteNumber(APE::Tag& tag, const NumberKeys& k, int32_t value) {
    std::string key = k.ape, old;
    for (const auto& [name, item] : tag.itemListMap())
        if (Upper(Utf8(name)) == Upper(k.ape)) key = Utf8(item.key()), old = Utf8(item.toString());
    const std::string t = NumberText(value, k, old);
    if (t.empty())
        tag.removeItem(FromUtf8(key));
    else
        tag.addValue(FromUtf8(key), FromUtf8(t), true);
    return true;
}

bool ReadWhole(const APE::Tag& tag) {
    // Items TagLib merged (keys that differ only in case) or dropped leave the count higher.
    return !tag.footer() || tag.footer()->itemCount() == tag.itemListMap().size();
}

}  // namespace sorv::tagformats
