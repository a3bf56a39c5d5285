// ASF: the tags of a WMA file. Title, artist and comment are the fixed fields of the
// content description (kept in step with attributes of the same name that some writers
// add); every other field is an attribute.
#include <taglib/asftag.h>

#include <algorithm>
#include <vector>

#include "TagKinds.h"

namespace sorv::tagformats {

using namespace TagLib;

namespace {

// The attribute name (upper case) some writers use beside a fixed field.
const char* SameNamedAttribute(TextField f) {
    return f == fTitle ? "TITLE" : f == fArtist ? "AUTHOR" : "DESCRIPTION";
}

}  // namespace

std::optional<Found> ReadText(const ASF::Tag& tag, TextField f) {
    const char* key = Keys(f).asf;
    if (!key) return std::nullopt;
    std::string t;
    if (!*key) {
        // The fixed field, then the values of attributes of the same name that differ from
        // it: writers put a comment into a "Description" attribute alone, or a second
        // artist into an "Author" attribute.
        std::vector<std::string> values;
        const std::string fixed = f == fTitle ? Utf8(tag.title()) : f == fArtist ? Utf8(tag.artist()) : Utf8(tag.comment());
        if (!fixed.empty()) values.push_back(fixed);
        for (const auto& [name, list] : tag.attributeListMap()) {
            if (Upper(Utf8(name)) != SameNamedAttribute(f)) continue;
            for (const ASF::Attribute& a : list) {
                const std::string v = a.type() == ASF::Attribute::UnicodeType ? Utf8(a.toString()) : "";
                if (!v.empty() && std::find(values.begin(), values.end(), v) == values.end()) values.push_back(v);
            }
        }
        for (const std::string& v : values) t += (t.empty() ? "" : kMultiSeparator) + v;
    } else if (tag.contains(key)) {
        for (const ASF::Attribute& a : tag.attribute(key)) {
            if (!t.empty()) t += kMultiSeparator;
            if (a.type() == ASF::Attribute::UnicodeType)
                t += Utf8(a.toString());
            else if (a.type() == ASF::Attribute::DWordType)
                t += std::to_string(a.toUInt());
            else if (a.type() == ASF::Attribute::QWordType)
                t += std::to_string(a.toULongLong());
            else if (a.type() == ASF::Attribute::WordType)
                t += std::to_string(a.toUShort());
        }
    }
    if (t.empty()) return std::nullopt;
    return Found{t, false};
}

std::optional<std::string> ReadNumber(const ASF::Tag& tag, const NumberKeys& k) {
    if (!tag.contains(k.asf)) return std::nullopt;
    const ASF::Attribute a = tag.attribute(k.asf).front();
    if (a.type() == ASF::Attribute::UnicodeType) return Utf8(a.toString());
    if (a.type() == ASF::Attribute::DWordType) return std::to_string(a.toUInt());
    return std::nullopt;
}

bool WriteText(ASF::Tag& tag, TextField f, const std::string& text, Legacy /*form*/) {
    const char* key = Keys(f).asf;
    if (!key) return false;
    if (!*key) {
        if (f == fTitle) tag.setTitle(FromUtf8(text));
        if (f == fArtist) tag.setArtist(FromUtf8(text));
        if (f == fComment) tag.setComment(FromUtf8(text));
        // Some writers repeat these fields as attributes of the same name; keep them in step.
        std::vector<String> names;
        for (const auto& [name, list] : tag.attributeListMap())
            if (Upper(Utf8(name)) == SameNamedAttribute(f)) names.push_back(name);
        for (const String& name : names) {
            if (text.empty())
                tag.removeItem(name);
            else
                tag.setAttribute(name, ASF::Attribute(FromUtf8(text)));
        }
    } else if (text.empty()) {
        tag.removeItem(key);
    } else {
        tag.setAttribute(key, ASF::Attribute(FromUtf8(text)));
    }
    return true;
}

bool WriteNumber(ASF::Tag& tag, const NumberKeys& k, int32_t value) {
    const std::string t = NumberText(value, k, "");
    if (t.empty())
        tag.removeItem(k.asf);
    else
        tag.setAttribute(k.asf, ASF::Attribute(FromUtf8(t)));
    return true;
}

}  // namespace sorv::tagformats
