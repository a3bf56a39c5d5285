// RIFF INFO: the LIST chunk of a WAV file. Its texts carry no encoding mark: they are
// read as UTF-8 when they are UTF-8, else as 8-bit bytes, and written in the track's
// charset.
#include <taglib/infotag.h>

#include "LegacyText.h"
#include "PluginText.h"
#include "TagKinds.h"

namespace sorv::tagformats {

using namespace TagLib;

namespace {

// RIFF INFO texts stay bytes (one character per byte); the plug-in decides their encoding.
class RawInfoHandler final : public RIFF::Info::StringHandler {
public:
    String parse(const ByteVector& data) const override { return String(CutAtNul(data), String::Latin1); }
    ByteVector render(const String& s) const override { return s.data(String::Latin1); }
};

}  // namespace

void InstallInfoStringHandler() {
    static RawInfoHandler handler;
    static const bool installed = [] {
        RIFF::Info::Tag::setStringHandler(&handler);
        return true;
    }();
    (void)installed;
}

std::optional<Found> ReadText(const RIFF::Info::Tag& tag, TextField f) {
    const char* key = Keys(f).info;
    if (!key) return std::nullopt;
    const std::string bytes = Bytes(tag.fieldText(key));
    if (bytes.empty()) return std::nullopt;
    if (common::IsValidUtf8(bytes)) return Found{bytes, false};
    return Found{bytes, true};
}

bool WriteText(RIFF::Info::Tag& tag, TextField f, const std::string& text, Legacy form) {
    const char* key = Keys(f).info;
    if (!key) return false;
    if (text.empty())
        tag.removeField(key);
    else
        tag.setFieldText(key, FromBytes(EncodeLegacy(text, form)));
    return true;
}

}  // namespace sorv::tagformats
