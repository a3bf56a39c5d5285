#include "TagMapping.h"

#include "Cp932.h"
#include "Genres.h"
#include "LegacyText.h"
#include "PluginRecords.h"
#include "PluginText.h"

namespace sorv::tagformats {

using common::CutCp932;
using common::CutUtf8;
using common::IsValidUtf8;

namespace {

using common::FieldDef;

// The MP4 plug-in's fields in its order, with album artist and composer next to their
// neighbours, the bit rate among the stream fields and the five sort fields last.
// clang-format off
const FieldDef kFields[kFieldCount] = {
    {"title", tvText, true, true},
    {"artist", tvText, true, true},
    {"album", tvText, true, true},
    {"albumartist", tvText, true, true},
    {"track", tvText, true, true},
    {"disk", tvInteger, true, true},
    {"duration", tvFloat, false, false},
    {"genre", tvListText, true, true},
    {"year", tvText, true, true},
    {"comment", tvMemo, true, true},
    {"composer", tvText, true, true},
    {"tempo", tvInteger, true, true},
    {"length", tvText, false, true},
    {"bitrate", tvText, false, true},
    {"SampleRate", tvText, false, true},
    {"channels", tvInteger, false, true},
    {"codec", tvText, false, true},
    {"titlesort", tvText, true, true},
    {"artistsort", tvText, true, true},
    {"albumsort", tvText, true, true},
    {"albumartistsort", tvText, true, true},
    {"composersort", tvText, true, true},
};
// clang-format on

// The genre choices: the SDK's list.
TTagListData* GenreChoices() {
    static common::ChoiceList<GenreCount> genres(GenreList);
    return genres.Data();
}

// The host's charset codes: 0 code page 932, 1 and 2 UTF-8, 3 Windows-1252.
constexpr int32_t kCharsetCp932 = 0, kCharsetUtf8 = 1, kCharsetCp1252 = 3;

Legacy FormOf(int32_t charset) {
    return charset == kCharsetCp932 ? Legacy::Cp932 : charset == kCharsetCp1252 ? Legacy::Cp1252 : Legacy::None;
}

std::string Decode(const std::string& bytes, int32_t charset) {
    const Legacy form = FormOf(charset);
    return form == Legacy::None ? ValidUtf8(bytes) : DecodeLegacy(bytes, form);
}

int32_t NormalCharset(int32_t c) {
    return c == 1 || c == 2 ? kCharsetUtf8 : c == kCharsetCp1252 ? kCharsetCp1252 : kCharsetCp932;
}

int TextIndex(const std::string& name) {
    for (int f = 0; f < kTextFieldCount; ++f)
        if (name == TextFieldNames[f]) return f;
    return -1;
}

}  // namespace

int FillFieldDescriptors(TTagFieldRec* fields, int count) {
    const int n = std::min(kFieldCount, std::max(count, 0));
    for (int i = 0; i < n; ++i) {
        common::PutFieldDescriptor(fields[i], kFields[i],
                                   kFields[i].type == tvListText ? static_cast<void*>(GenreChoices()) : nullptr);
    }
    return n;
}

std::string ValidUtf8(const std::string& bytes) {
    if (IsValidUtf8(bytes)) return bytes;
    // Through code page 932's neighbour: decode byte by byte as UTF-8 with replacement.
    std::string out;
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        std::size_t len = 1;
        const unsigned char b = static_cast<unsigned char>(bytes[pos]);
        if (b >= 0xC2 && b <= 0xDF)
            len = 2;
        else if (b >= 0xE0 && b <= 0xEF)
            len = 3;
        else if (b >= 0xF0 && b <= 0xF4)
            len = 4;
        if (b < 0x80) {
            out += char(b);
            ++pos;
            continue;
        }
        if (pos + len <= bytes.size() && len > 1 && IsValidUtf8(std::string_view(bytes).substr(pos, len))) {
            out.append(bytes, pos, len);
            pos += len;
        } else {
            out += "\xEF\xBF\xBD";
            ++pos;
        }
    }
    return out;
}

HandedOut HandOut(const FileValues& v) {
    HandedOut h;
    // A legacy file's texts go out in its charset unless one of them (from a Unicode tag
    // beside) would lose characters in it.
    Legacy form = v.LegacyShown ? v.Eight : Legacy::None;
    for (const TextValue& t : v.Texts)
        if (form != Legacy::None && !t.Legacy && !FitsLegacy(t.Text, form)) form = Legacy::None;
    h.Charset = form == Legacy::Cp932 ? kCharsetCp932 : form == Legacy::Cp1252 ? kCharsetCp1252 : kCharsetUtf8;
    for (int f = 0; f < kTextFieldCount; ++f) {
        const TextValue& t = v.Texts[f];
        std::string bytes = form == Legacy::None ? t.Text : t.Legacy ? t.Raw : EncodeLegacy(t.Text, form);
        const std::size_t cut = form == Legacy::Cp932    ? CutCp932(bytes, common::kTextCapacity)
                                : form == Legacy::Cp1252 ? std::min(bytes.size(), common::kTextCapacity)
                                                         : CutUtf8(bytes, common::kTextCapacity);
        // A NUL inside a text ends it for the host; what follows counts as cut off.
        const std::size_t nul = bytes.find('\0');
        const std::size_t keep = std::min(cut, nul == std::string::npos ? bytes.size() : nul);
        h.Truncated[f] = keep < bytes.size();
        bytes.resize(keep);
        h.Bytes[f] = std::move(bytes);
    }
    return h;
}

std::vector<TTagInfoRec> MakeRecords(const FileValues& v) {
    const HandedOut h = HandOut(v);
    std::vector<TTagInfoRec> records(kFieldCount + 1);
    auto next = records.begin();
    auto text = [&](TextField f) {
        TTagInfoRec& r = *next++;
        common::PutTextRecord(r, TextFieldNames[f], h.Bytes[f]);
        if (h.Truncated[f]) SetTagFlags(r, TagFlagTruncated);
    };
    auto textOf = [&](const char* name, const std::string& value) { common::PutTextRecord(*next++, name, value); };
    auto integer = [&](const char* name, int32_t value) { common::PutIntegerRecord(*next++, name, value); };
    text(fTitle);
    text(fArtist);
    text(fAlbum);
    text(fAlbumArtist);
    text(fTrack);
    integer("disk", v.Disk);
    common::PutFloatRecord(*next++, "duration", v.Duration);
    text(fGenre);
    text(fYear);
    text(fComment);
    text(fComposer);
    integer("tempo", v.Tempo);
    textOf("length", common::FormatLength(v.Duration));
    textOf("bitrate", std::to_string(v.Bitrate) + " kbps");
    textOf("SampleRate", std::to_string(v.SampleRate) + " hz");
    integer("channels", v.Channels);
    textOf("codec", v.Codec);
    for (TextField f : {fTitleSort, fArtistSort, fAlbumSort, fAlbumArtistSort, fComposerSort}) text(f);
    integer("charset", h.Charset);
    return records;
}

Edit MakeEdit(const FileValues& v, const TTagInfoRec* records, int32_t count) {
    const HandedOut h = HandOut(v);
    Edit e;
    int32_t charset = h.Charset;
    std::array<const TTagInfoRec*, kTextFieldCount> texts{};
    const TTagInfoRec* disk = nullptr;
    const TTagInfoRec* tempo = nullptr;
    for (int32_t i = 0; i < count; ++i) {
        const TTagInfoRec& r = records[i];
        const std::string name = common::RecordName(r);
        // A value the host did not edit keeps what the file holds now; the charset says
        // how the sent texts are encoded either way.
        const TTagInfoRec* sent = (GetTagFlags(r) & TagFlagUnedited) ? nullptr : &r;
        const int f = TextIndex(name);
        if (f >= 0)
            texts[f] = sent;  // a later record of a name wins
        else if (name == "disk")
            disk = sent;
        else if (name == "tempo")
            tempo = sent;
        else if (name == "charset")
            charset = NormalCharset(common::IntegerValue(r));
    }
    e.Form = FormOf(charset);
    e.Eight = v.Eight;
    for (int f = 0; f < kTextFieldCount; ++f) {
        if (!texts[f]) continue;
        const std::string sent = common::TextValue(*texts[f]);
        if (charset == h.Charset && sent == h.Bytes[f]) continue;  // untouched: the item stays as it is
        const std::string now = Decode(sent, charset);
        if (charset != h.Charset && now == Decode(h.Bytes[f], h.Charset)) {
            // Only the charset changed: the whole text in the other form.
            e.Texts[f] = Edit::Reform;
            e.NewTexts[f] = v.Texts[f].Text;
        } else {
            e.Texts[f] = Edit::Set;
            e.NewTexts[f] = now;
        }
    }
    if (disk && common::IntegerValue(*disk) != v.Disk) e.SetDisk = true, e.Disk = common::IntegerValue(*disk);
    if (tempo && common::IntegerValue(*tempo) != v.Tempo) e.SetTempo = true, e.Tempo = common::IntegerValue(*tempo);
    return e;
}

bool ReadsAsWritten(const FileValues& before, const Edit& e, const FileValues& after) {
    for (int f = 0; f < kTextFieldCount; ++f) {
        std::string want = before.Texts[f].Text;
        std::string lossy;  // the same text through the track's legacy charset
        if (e.Texts[f] != Edit::Keep) {
            want = e.NewTexts[f];
            if (e.Form != Legacy::None) lossy = DecodeLegacy(EncodeLegacy(want, e.Form), e.Form);
        }
        if (f == fGenre) want = GenreDisplay(want), lossy = GenreDisplay(lossy);
        const std::string& got = after.Texts[f].Text;
        if (got == want || (!lossy.empty() && got == lossy)) continue;
        // ID3v2.3 holds a date as year, day and time to the minute: the rest is not kept.
        if (f == fYear && got.size() >= 4 && got.size() < want.size() && want.compare(0, got.size(), got) == 0)
            continue;
        return false;
    }
    if ((e.SetDisk ? e.Disk : before.Disk) != after.Disk) return false;
    if ((e.SetTempo ? e.Tempo : before.Tempo) != after.Tempo) return false;
    return true;
}

}  // namespace sorv::tagformats
