// The core of the tag formats: which TagLib class opens each kind of file, which tags the
// file holds and in which order they are asked for a value, the stream properties, and
// the save. What each kind of tag holds is read and written in a file of its own.
#include <taglib/aifffile.h>
#include <taglib/apefile.h>
#include <taglib/apefooter.h>
#include <taglib/apetag.h>
#include <taglib/asffile.h>
#include <taglib/asftag.h>
#include <taglib/flacfile.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2header.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/mpcfile.h>
#include <taglib/mpegfile.h>
#include <taglib/oggflacfile.h>
#include <taglib/opusfile.h>
#include <taglib/speexfile.h>
#include <taglib/trueaudiofile.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/wavpackfile.h>
#include <taglib/xiphcomment.h>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "LegacyText.h"
#include "PluginText.h"
#include "TagEditorLibConsts.h"
#include "TagFormats.h"
#include "TagKinds.h"
#include "TagPictures.h"

namespace sorv::tagformats {

using namespace TagLib;
using common::IsAscii;

// The tags a file may hold, in the order they are asked for a value. Outside the anonymous
// namespace because TagFile::Impl keeps a list of them.
enum Source { sXiph, sAsf, sId3v2, sApe, sInfo, sId3v1, kSourceCount };

namespace {

bool HighBytes(const std::string& bytes) {
    return !IsAscii(bytes);
}

// The 8-bit charset an ID3v1 text is written in: the track's own legacy charset; for a
// Unicode track the one the file's 8-bit texts were in when it holds the text, else the
// other one that does (Windows-1252 first), else code page 932 as before.
Legacy Id3v1Form(const std::string& text, const Edit& edit) {
    if (edit.Form == Legacy::Cp932 || edit.Form == Legacy::Cp1252) return edit.Form;
    const Legacy file = edit.Eight == Legacy::Cp1252 ? Legacy::Cp1252 : Legacy::Cp932;
    const Legacy other = file == Legacy::Cp932 ? Legacy::Cp1252 : Legacy::Cp932;
    if (edit.Eight == Legacy::Cp932 || edit.Eight == Legacy::Cp1252) {
        if (FitsLegacy(text, file)) return file;
        if (FitsLegacy(text, other)) return other;
        return file;
    }
    if (FitsCp1252(text)) return Legacy::Cp1252;
    return Legacy::Cp932;
}

}  // namespace

void InstallRawStringHandlers() {
    InstallId3v1StringHandler();
    InstallInfoStringHandler();
}

Kind KindOfPath(const std::string& path) {
    const auto slash = path.rfind('/');
    const auto dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return Kind::None;
    std::string ext = path.substr(dot + 1);
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    static const std::pair<const char*, Kind> table[] = {
        {"mp3", Kind::Mpeg}, {"mp2", Kind::Mpeg},      {"flac", Kind::Flac}, {"ogg", Kind::Ogg},
        {"oga", Kind::Ogg},  {"opus", Kind::Opus},     {"spx", Kind::Speex}, {"wav", Kind::Wav},
        {"aif", Kind::Aiff}, {"aiff", Kind::Aiff},     {"ape", Kind::Ape},   {"wv", Kind::WavPack},
        {"mpc", Kind::Mpc},  {"tta", Kind::TrueAudio}, {"wma", Kind::Asf},
    };
    for (const auto& [e, k] : table)
        if (ext == e) return k;
    return Kind::None;
}

bool Edit::Any() const {
    return SetDisk || SetTempo || std::any_of(Texts.begin(), Texts.end(), [](Action a) { return a != Keep; });
}

// ---------------------------------------------------------------------------
// TagFile
// ---------------------------------------------------------------------------

struct TagFile::Impl {
    Kind kind = Kind::None;
    std::unique_ptr<File> file;
    Ogg::XiphComment* xiph = nullptr;
    ASF::Tag* asf = nullptr;
    ID3v2::Tag* id3v2 = nullptr;
    std::unique_ptr<ID3v2::Tag> frontId3v2;  // read-only: a tag in front that the file class ignores
    APE::Tag* ape = nullptr;
    // The APE tag at the end of a TrueAudio file (its file class knows only ID3): read and
    // written here, where it is.
    std::unique_ptr<APE::Tag> trailingApe;
    // A WAV file's ID3 chunk named "id3 ": TagLib writes it back as "ID3 ", which some
    // readers do not take; the save gives it its name back.
    bool lowerId3Chunk = false;
    RIFF::Info::Tag* info = nullptr;
    ID3v1::Tag* id3v1 = nullptr;
    std::vector<Source> order;
    int id3v2Version = 3;  // the version a save writes
    bool dirty[kSourceCount] = {};
    // Tags TagLib did not read whole: writing them back would lose what it skipped.
    bool id3v2Incomplete = false;
    bool apeIncomplete = false;
    // An APE footer before the ID3v1 tag that claims more bytes than lie before it: the
    // file classes of APE, WavPack and Musepack would write their tag at a negative offset.
    bool apeOutOfBounds = false;
    // An ID3v2 tag with frames a rewrite cannot keep, or with a second tag behind it.
    bool id3v2Unkept = false;
    bool id3v2Twice = false;
    // The frames of an ID3v2.3 tag at the start of the file as it held them, and which
    // fields the edit changes: date and genre frames it leaves alone are written back as
    // they were.
    RawFrames originalFrames;
    bool genreEdited = false, yearEdited = false;
    void KeepUneditedFrames();

    void Bind();
    std::optional<std::pair<long, long>> FindTrailingApe();  // start and size
    bool SaveTrailingApe();
    // The RIFF chunks of a WAV file: calls `each(offset, id)` for every chunk header.
    template <typename Each>
    void WalkRiffChunks(Each each);
    void Inspect();
    std::optional<Found> Get(Source s, TextField f) const;
    std::optional<std::string> GetNumber(Source s, const NumberKeys& k) const;

    // A file whose values lived only in 8-bit tags (ID3v1, RIFF INFO) is given its format's
    // own tag by the save, holding every value in Unicode.
    bool freshUnicode = false;
    bool HasOwnTag() const { return (id3v2 && !frontId3v2) || xiph || ape || asf; }
    void CreateOwnTag();
    void WriteOwn(TextField f, const std::string& text);

    void SetText(TextField f, const std::string& text, const Edit& edit);
    void Reform(TextField f, const std::string& text, const Edit& edit);
    void SetNumber(const NumberKeys& k, int32_t value);
    ID3v2::Tag* CreateId3v2();
    APE::Tag* CreateApe();
};

namespace {

template <typename F>
F* As(File* f) {
    return dynamic_cast<F*>(f);
}

}  // namespace

void TagFile::Impl::Bind() {
    File* f = file.get();
    switch (kind) {
        case Kind::Mpeg: {
            auto* m = As<MPEG::File>(f);
            id3v2 = m->hasID3v2Tag() ? m->ID3v2Tag() : nullptr;
            ape = m->hasAPETag() ? m->APETag() : nullptr;
            id3v1 = m->hasID3v1Tag() ? m->ID3v1Tag() : nullptr;
            order = {sId3v2, sApe, sId3v1};
            break;
        }
        case Kind::Flac: {
            auto* m = As<FLAC::File>(f);
            xiph = m->hasXiphComment() ? m->xiphComment() : nullptr;
            id3v2 = m->hasID3v2Tag() ? m->ID3v2Tag() : nullptr;
            id3v1 = m->hasID3v1Tag() ? m->ID3v1Tag() : nullptr;
            order = {sXiph, sId3v2, sId3v1};
            break;
        }
        case Kind::Ogg:
        case Kind::Opus:
        case Kind::Speex:
            xiph = dynamic_cast<Ogg::XiphComment*>(f->tag());
            order = {sXiph};
            break;
        case Kind::Wav: {
            auto* m = As<RIFF::WAV::File>(f);
            id3v2 = m->hasID3v2Tag() ? m->ID3v2Tag() : nullptr;
            info = m->hasInfoTag() ? m->InfoTag() : nullptr;
            order = {sId3v2, sInfo};
            bool upper = false;
            WalkRiffChunks([&](long, const ByteVector& id) {
                if (id == ByteVector("id3 ", 4)) lowerId3Chunk = true;
                if (id == ByteVector("ID3 ", 4)) upper = true;
            });
            if (upper) lowerId3Chunk = false;  // both: TagLib's choice stands
            break;
        }
        case Kind::Aiff: {
            auto* m = As<RIFF::AIFF::File>(f);
            id3v2 = m->hasID3v2Tag() ? m->tag() : nullptr;
            order = {sId3v2};
            break;
        }
        case Kind::Ape:
        case Kind::WavPack:
        case Kind::Mpc: {
            if (auto* m = As<APE::File>(f)) {
                ape = m->hasAPETag() ? m->APETag() : nullptr;
                id3v1 = m->hasID3v1Tag() ? m->ID3v1Tag() : nullptr;
            } else if (auto* w = As<WavPack::File>(f)) {
                ape = w->hasAPETag() ? w->APETag() : nullptr;
                id3v1 = w->hasID3v1Tag() ? w->ID3v1Tag() : nullptr;
            } else if (auto* c = As<MPC::File>(f)) {
                ape = c->hasAPETag() ? c->APETag() : nullptr;
                id3v1 = c->hasID3v1Tag() ? c->ID3v1Tag() : nullptr;
            }
            // An ID3v2 tag in front is skipped by these classes; it is read (never written).
            f->seek(0);
            if (f->readBlock(3) == ByteVector("ID3", 3)) {
                frontId3v2 = std::make_unique<ID3v2::Tag>(f, 0);
                if (!frontId3v2->isEmpty()) id3v2 = frontId3v2.get();
            }
            order = {sApe, sId3v2, sId3v1};
            break;
        }
        case Kind::TrueAudio: {
            auto* m = As<TrueAudio::File>(f);
            id3v2 = m->hasID3v2Tag() ? m->ID3v2Tag() : nullptr;
            id3v1 = m->hasID3v1Tag() ? m->ID3v1Tag() : nullptr;
            order = {sId3v2, sId3v1};
            // An APE tag before the ID3v1 tag (as ffmpeg writes TrueAudio files) is the file's
            // own tag: asked first, and the one a save writes.
            if (const auto where = FindTrailingApe()) {
                trailingApe = std::make_unique<APE::Tag>(f, where->first + where->second - long(APE::Footer::size()));
                ape = trailingApe.get();
                order = {sApe, sId3v2, sId3v1};
            }
            break;
        }
        case Kind::Asf:
            asf = As<ASF::File>(f)->tag();
            order = {sAsf};
            break;
        case Kind::None:
            break;
    }
    if (id3v2 && !frontId3v2) {
        const unsigned v = id3v2->header()->majorVersion();
        id3v2Version = v >= 4 ? 4 : 3;
    }
}

std::optional<std::pair<long, long>> TagFile::Impl::FindTrailingApe() {
    const long end = file->length() - (id3v1 ? 128 : 0);
    const long footerSize = long(APE::Footer::size());
    if (end < footerSize) return std::nullopt;
    file->seek(end - footerSize);
    const ByteVector data = file->readBlock(APE::Footer::size());
    if (!data.startsWith(APE::Footer::fileIdentifier())) return std::nullopt;
    const APE::Footer footer(data);
    const long size = long(footer.completeTagSize());
    if (size < footerSize || size > end) return std::nullopt;
    return std::make_pair(end - size, size);
}

bool TagFile::Impl::SaveTrailingApe() {
    // After the ID3 tags were saved: the APE tag is found again and replaced in place.
    const auto where = FindTrailingApe();
    if (!where) return false;
    const ByteVector data = ape->isEmpty() ? ByteVector() : ape->render();
    file->insert(data, static_cast<unsigned long>(where->first), static_cast<unsigned long>(where->second));
    return true;
}

template <typename Each>
void TagFile::Impl::WalkRiffChunks(Each each) {
    const long length = file->length();
    long pos = 12;
    while (pos + 8 <= length) {
        file->seek(pos);
        const ByteVector header = file->readBlock(8);
        if (header.size() < 8) break;
        each(pos, header.mid(0, 4));
        const long size = long(header.toUInt(4, false));
        pos += 8 + size + (size & 1);
    }
}

void TagFile::Impl::KeepUneditedFrames() {
    if (originalFrames.empty() || id3v2Version != 3) return;
    std::vector<std::string> ids;
    if (!genreEdited) ids.push_back("TCON");
    if (!yearEdited) ids.insert(ids.end(), {"TYER", "TDAT", "TIME"});
    RestoreRawFrames(*file, 0, originalFrames, ids);
}

void TagFile::Impl::Inspect() {
    // Checked before an edit only: the ID3v2 tag at the start of the file (read whole,
    // frames a rewrite keeps, no second tag behind it), an APE tag with items TagLib merged
    // or dropped.
    if (id3v2 && !frontId3v2 && (kind == Kind::Mpeg || kind == Kind::Flac || kind == Kind::TrueAudio)) {
        file->seek(0);
        if (file->readBlock(3) == ByteVector("ID3", 3)) {
            const Id3v2Check check = CheckId3v2(*file, *id3v2, 0);
            id3v2Incomplete = !check.whole;
            id3v2Unkept = !check.keepsFrames;
            id3v2Twice = check.secondTag;
            if (kind != Kind::Flac) originalFrames = ReadRawFrames(*file, 0);
        }
    }
    if (ape && !ReadWhole(*ape)) apeIncomplete = true;
    if (kind == Kind::Ape || kind == Kind::WavPack || kind == Kind::Mpc) {
        const long end = file->length() - (id3v1 ? 128 : 0);
        const long footerSize = long(APE::Footer::size());
        if (end >= footerSize) {
            file->seek(end - footerSize);
            const ByteVector data = file->readBlock(APE::Footer::size());
            if (data.startsWith(APE::Footer::fileIdentifier())) {
                const long size = long(APE::Footer(data).completeTagSize());
                apeOutOfBounds = size < footerSize || size > end;
            }
        }
    }
}

namespace {

uint32_t LittleEndian32(const ByteVector& b, unsigned offset) {
    return b.toUInt(offset, false);
}

// Where the audio of a WavPack file ends: before an APE tag and an ID3v1 tag at its end.
long WavPackAudioEnd(File& f) {
    long end = f.length();
    if (end >= 128) {
        f.seek(end - 128);
        if (f.readBlock(3) == ByteVector("TAG", 3)) end -= 128;
    }
    if (end >= 32) {
        f.seek(end - 32);
        const ByteVector footer = f.readBlock(32);
        if (footer.size() == 32 && footer.startsWith("APETAGEX")) {
            const uint32_t size = LittleEndian32(footer, 12);
            const uint32_t flags = LittleEndian32(footer, 20);
            const int64_t start = int64_t(end) - size - ((flags & 0x80000000u) ? 32 : 0);
            if (start >= 0) end = static_cast<long>(start);
        }
    }
    return end;
}

// Whether the last block of a WavPack file runs past the end of its audio (the file was
// cut): a tag written behind it would be read as the rest of that block.
bool WavPackCutShort(File& f) {
    const long end = WavPackAudioEnd(f);
    long pos = 0;
    f.seek(0);
    const ByteVector start = f.readBlock(10);
    if (start.size() == 10 && start.startsWith("ID3")) {
        ID3v2::Header header(start);
        pos = static_cast<long>(header.completeTagSize());
    }
    while (pos < end) {
        f.seek(pos);
        const ByteVector block = f.readBlock(8);
        if (block.size() < 8 || !block.startsWith("wvpk")) return block.size() < 8;
        pos += 8 + static_cast<long>(LittleEndian32(block, 4));
    }
    return pos > end;
}

}  // namespace

std::optional<Found> TagFile::Impl::Get(Source s, TextField f) const {
    switch (s) {
        case sId3v2:
            return id3v2 ? ReadText(*id3v2, f) : std::nullopt;
        case sXiph:
            return xiph ? ReadText(*xiph, f) : std::nullopt;
        case sApe:
            return ape ? ReadText(*ape, f) : std::nullopt;
        case sInfo:
            return info ? ReadText(*info, f) : std::nullopt;
        case sId3v1:
            return id3v1 ? ReadText(*id3v1, f) : std::nullopt;
        case sAsf:
            return asf ? ReadText(*asf, f) : std::nullopt;
        default:
            return std::nullopt;
    }
}

std::optional<std::string> TagFile::Impl::GetNumber(Source s, const NumberKeys& k) const {
    switch (s) {
        case sId3v2:
            return id3v2 ? ReadNumber(*id3v2, k) : std::nullopt;
        case sXiph:
            return xiph ? ReadNumber(*xiph, k) : std::nullopt;
        case sApe:
            return ape ? ReadNumber(*ape, k) : std::nullopt;
        case sAsf:
            return asf ? ReadNumber(*asf, k) : std::nullopt;
        default:
            return std::nullopt;
    }
}

TagFile::TagFile(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
TagFile::~TagFile() = default;

std::unique_ptr<TagFile> TagFile::Open(IOStream* stream, Kind kind) {
    InstallRawStringHandlers();
    auto impl = std::make_unique<Impl>();
    impl->kind = kind;
    // A file TagLib accepts but finds no audio stream in is not taken as music.
    auto valid = [&](File* f) {
        impl->file.reset(f);
        return f && f->isValid() && f->audioProperties() && f->audioProperties()->sampleRate() > 0;
    };
    bool ok = false;
    switch (kind) {
        case Kind::Mpeg:
            ok = valid(new MPEG::File(stream, ID3v2::FrameFactory::instance()));
            break;
        case Kind::Flac:
            ok = valid(new FLAC::File(stream, ID3v2::FrameFactory::instance()));
            break;
        case Kind::Ogg:
            // .ogg and .oga name several codecs in one container.
            ok = valid(new Ogg::Vorbis::File(stream));
            if (!ok) {
                ok = valid(new Ogg::Opus::File(stream));
                if (ok) impl->kind = Kind::Opus;
            }
            if (!ok) {
                ok = valid(new Ogg::Speex::File(stream));
                if (ok) impl->kind = Kind::Speex;
            }
            if (!ok) ok = valid(new Ogg::FLAC::File(stream));
            break;
        case Kind::Opus:
            ok = valid(new Ogg::Opus::File(stream));
            break;
        case Kind::Speex:
            ok = valid(new Ogg::Speex::File(stream));
            break;
        case Kind::Wav:
            ok = valid(new RIFF::WAV::File(stream));
            break;
        case Kind::Aiff:
            ok = valid(new RIFF::AIFF::File(stream));
            break;
        case Kind::Ape:
            ok = valid(new APE::File(stream));
            break;
        case Kind::WavPack:
            ok = valid(new WavPack::File(stream));
            break;
        case Kind::Mpc:
            ok = valid(new MPC::File(stream));
            break;
        case Kind::TrueAudio:
            ok = valid(new TrueAudio::File(stream));
            break;
        case Kind::Asf:
            ok = valid(new ASF::File(stream));
            break;
        case Kind::None:
            break;
    }
    if (!ok) return nullptr;
    impl->Bind();
    return std::unique_ptr<TagFile>(new TagFile(std::move(impl)));
}

FileValues TagFile::Read() const {
    const Impl& d = *impl_;
    FileValues v;
    std::array<std::optional<Found>, kTextFieldCount> winners;
    std::vector<std::string> shown8, all8;  // 8-bit texts with high bytes
    for (int f = 0; f < kTextFieldCount; ++f) {
        for (Source s : d.order) {
            std::optional<Found> found = d.Get(s, TextField(f));
            if (!found) continue;
            const bool legacy = found->eightBit && HighBytes(found->text);
            if (legacy) all8.push_back(found->text);
            if (winners[f]) continue;
            if (legacy) shown8.push_back(found->text);
            winners[f] = std::move(found);
        }
    }
    // The shown 8-bit texts decide their encoding; without any, those behind a Unicode tag
    // (an ID3v1 tag behind ID3v2) say how that tag is written back. Such hidden texts do
    // not make a Unicode file a legacy one: every save updates them.
    v.Eight = DetectLegacy(shown8.empty() ? all8 : shown8);
    v.LegacyShown = !shown8.empty() && (v.Eight == Legacy::Cp932 || v.Eight == Legacy::Cp1252);
    for (int f = 0; f < kTextFieldCount; ++f) {
        if (!winners[f]) continue;
        TextValue& t = v.Texts[f];
        if (winners[f]->eightBit && HighBytes(winners[f]->text)) {
            t.Legacy = true;
            t.Raw = winners[f]->text;
            t.Text = DecodeLegacy(t.Raw, v.Eight);
        } else {
            t.Text = winners[f]->text;
        }
        if (f == fGenre) {
            const std::string shown = GenreDisplay(t.Text);
            if (shown != t.Text) {
                t.Text = shown;
                t.Legacy = false;
                t.Raw.clear();
            }
        }
    }
    for (const auto& [keys, out] :
         {std::pair<const NumberKeys*, int32_t*>{&kDiskKeys, &v.Disk}, {&kTempoKeys, &v.Tempo}}) {
        for (Source s : d.order) {
            if (auto n = d.GetNumber(s, *keys)) {
                *out = LeadingNumber(*n);
                break;
            }
        }
    }

    if (AudioProperties* p = d.file->audioProperties()) {
        v.Bitrate = p->bitrate();
        v.SampleRate = p->sampleRate();
        v.Channels = p->channels();
        v.Duration = p->lengthInMilliseconds() / 1000.0;
    }
    switch (d.kind) {
        case Kind::Mpeg: {
            const auto* p = As<MPEG::File>(d.file.get())->audioProperties();
            v.Codec = p ? "MP" + std::to_string(p->layer() ? p->layer() : 3) : "MP3";
            break;
        }
        case Kind::Flac:
            v.Codec = "FLAC";
            break;
        case Kind::Ogg:
            v.Codec = As<Ogg::FLAC::File>(d.file.get()) ? "FLAC" : "Vorbis";
            break;
        case Kind::Opus:
            v.Codec = "Opus";
            break;
        case Kind::Speex:
            v.Codec = "Speex";
            break;
        case Kind::Wav: {
            const auto* p = As<RIFF::WAV::File>(d.file.get())->audioProperties();
            const int format = p ? p->format() : 0;
            v.Codec = format == 1 ? "PCM" : format == 3 ? "PCM float" : "WAV " + std::to_string(format);
            break;
        }
        case Kind::Aiff: {
            const auto* p = As<RIFF::AIFF::File>(d.file.get())->audioProperties();
            v.Codec = p && p->isAiffC() ? Utf8(p->compressionName()) : "PCM";
            if (v.Codec.empty()) v.Codec = "AIFF-C";
            break;
        }
        case Kind::Ape:
            v.Codec = "Monkey's Audio";
            break;
        case Kind::WavPack:
            v.Codec = "WavPack";
            break;
        case Kind::Mpc:
            v.Codec = "Musepack";
            break;
        case Kind::TrueAudio:
            v.Codec = "TrueAudio";
            break;
        case Kind::Asf: {
            const auto* p = As<ASF::File>(d.file.get())->audioProperties();
            v.Codec = p && !p->codecName().isEmpty() ? Utf8(p->codecName()) : "WMA";
            break;
        }
        case Kind::None:
            break;
    }
    return v;
}

// ---------------------------------------------------------------------------
// Writing
// ---------------------------------------------------------------------------

ID3v2::Tag* TagFile::Impl::CreateId3v2() {
    if (id3v2 && !frontId3v2) return id3v2;
    File* f = file.get();
    ID3v2::Tag* tag = nullptr;
    switch (kind) {
        case Kind::Mpeg:
            tag = As<MPEG::File>(f)->ID3v2Tag(true);
            break;
        case Kind::Flac:
            tag = As<FLAC::File>(f)->ID3v2Tag(true);
            break;
        case Kind::Wav:
            tag = As<RIFF::WAV::File>(f)->ID3v2Tag();
            break;
        case Kind::Aiff:
            tag = As<RIFF::AIFF::File>(f)->tag();
            break;
        case Kind::TrueAudio:
            tag = As<TrueAudio::File>(f)->ID3v2Tag(true);
            break;
        default:
            return nullptr;
    }
    if (tag && !id3v2) id3v2Version = 3;  // a new tag is ID3v2.3
    id3v2 = tag;
    return tag;
}

APE::Tag* TagFile::Impl::CreateApe() {
    if (ape) return ape;
    File* f = file.get();
    if (auto* m = As<APE::File>(f))
        ape = m->APETag(true);
    else if (auto* w = As<WavPack::File>(f))
        ape = w->APETag(true);
    else if (auto* c = As<MPC::File>(f))
        ape = c->APETag(true);
    return ape;
}

void TagFile::Impl::CreateOwnTag() {
    switch (kind) {
        case Kind::Flac:
            xiph = As<FLAC::File>(file.get())->xiphComment(true);
            break;
        case Kind::Mpeg:
        case Kind::Wav:
        case Kind::Aiff:
        case Kind::TrueAudio:
            CreateId3v2();
            break;
        case Kind::Ape:
        case Kind::WavPack:
        case Kind::Mpc:
            CreateApe();
            break;
        default:
            break;
    }
}

void TagFile::Impl::WriteOwn(TextField f, const std::string& text) {
    if (id3v2 && !frontId3v2 && WriteText(*id3v2, f, text, Legacy::None, true)) dirty[sId3v2] = true;
    if (xiph && WriteText(*xiph, f, text, Legacy::None)) dirty[sXiph] = true;
    if (ape && WriteText(*ape, f, text, Legacy::None)) dirty[sApe] = true;
}

void TagFile::Impl::SetText(TextField f, const std::string& text, const Edit& edit) {
    // The format's own tag is made when the file has none that holds the field.
    if (!HasOwnTag() && !text.empty()) CreateOwnTag();

    const Legacy form = edit.Form;
    if (id3v2 && !frontId3v2 && WriteText(*id3v2, f, text, freshUnicode ? Legacy::None : form, freshUnicode))
        dirty[sId3v2] = true;
    if (xiph && WriteText(*xiph, f, text, form)) dirty[sXiph] = true;
    if (ape && WriteText(*ape, f, text, form)) dirty[sApe] = true;
    if (info && WriteText(*info, f, text, form)) dirty[sInfo] = true;
    if (asf && WriteText(*asf, f, text, form)) dirty[sAsf] = true;
    if (id3v1 && WriteText(*id3v1, f, text, Id3v1Form(text, edit))) dirty[sId3v1] = true;
}

void TagFile::Impl::Reform(TextField f, const std::string& text, const Edit& edit) {
    // Only ID3v2 frames carry a form of their own; the other tags keep their text.
    if (id3v2 && !frontId3v2 && ReformText(*id3v2, f, text, edit.Form, edit.Eight)) dirty[sId3v2] = true;
}

void TagFile::Impl::SetNumber(const NumberKeys& k, int32_t value) {
    bool held = (id3v2 && !frontId3v2) || xiph || ape || asf;
    if (!held && value != 0) {
        if (kind == Kind::Flac)
            xiph = As<FLAC::File>(file.get())->xiphComment(true);
        else if (kind == Kind::Ape || kind == Kind::WavPack || kind == Kind::Mpc)
            CreateApe();
        else
            CreateId3v2();
    }
    if (id3v2 && !frontId3v2 && WriteNumber(*id3v2, k, value)) dirty[sId3v2] = true;
    if (xiph && WriteNumber(*xiph, k, value)) dirty[sXiph] = true;
    if (ape && WriteNumber(*ape, k, value)) dirty[sApe] = true;
    if (asf && WriteNumber(*asf, k, value)) dirty[sAsf] = true;
}

bool TagFile::Apply(const Edit& edit) {
    Impl& d = *impl_;
    d.Inspect();  // before the edit changes what TagLib holds
    d.genreEdited = edit.Texts[fGenre] != Edit::Keep;
    d.yearEdited = edit.Texts[fYear] != Edit::Keep;
    if (edit.Any() && !d.HasOwnTag() && (d.id3v1 || d.info)) {
        // The first save of a file whose values live only in ID3v1 or RIFF INFO: readers
        // that see a Unicode tag ignore those, so it gets every value, each in Unicode
        // (UTF-16 in ID3v2), whatever the track's charset; the 8-bit tags stay as well.
        const FileValues now = Read();
        d.CreateOwnTag();
        d.freshUnicode = d.HasOwnTag();
        for (int f = 0; d.freshUnicode && f < kTextFieldCount; ++f) {
            const std::string& text = edit.Texts[f] == Edit::Keep ? now.Texts[f].Text : edit.NewTexts[f];
            // A date ID3v2.3 cannot hold whole (past the minute) is left to the 8-bit tag.
            const bool cut = f == fYear && text.size() > 16 && d.id3v2 && d.id3v2Version == 3;
            if (edit.Texts[f] != Edit::Set && !text.empty() && !cut) d.WriteOwn(TextField(f), text);
        }
    }
    for (int f = 0; f < kTextFieldCount; ++f) {
        if (edit.Texts[f] == Edit::Set) d.SetText(TextField(f), edit.NewTexts[f], edit);
        if (edit.Texts[f] == Edit::Reform && !d.freshUnicode) d.Reform(TextField(f), edit.NewTexts[f], edit);
    }
    if (edit.SetDisk) d.SetNumber(kDiskKeys, edit.Disk);
    if (edit.SetTempo) d.SetNumber(kTempoKeys, edit.Tempo);
    return true;
}

std::optional<std::vector<common::Picture>> TagFile::Pictures() const {
    const Impl& d = *impl_;
    const PictureHome home = PictureHomeOf(d.kind, d.trailingApe != nullptr);
    if (home == PictureHome::None) return std::nullopt;
    // Only a tag the save writes counts: an ID3v2 tag in front of an APE file is read only.
    return ReadPictures(home, {d.file.get(), d.frontId3v2 ? nullptr : d.id3v2, d.xiph, d.ape, d.asf});
}

bool TagFile::SetPictures(const std::vector<common::Picture>& pictures) {
    Impl& d = *impl_;
    const PictureHome home = PictureHomeOf(d.kind, d.trailingApe != nullptr);
    switch (home) {
        case PictureHome::None:
            return false;
        case PictureHome::Id3v2:
            if (!d.CreateId3v2()) return false;
            d.dirty[sId3v2] = true;
            break;
        case PictureHome::Ape:
            if (!d.CreateApe()) return false;
            d.dirty[sApe] = true;
            break;
        case PictureHome::Xiph:
            if (!d.xiph) return false;
            d.dirty[sXiph] = true;
            break;
        case PictureHome::Asf:
            if (!d.asf) return false;
            d.dirty[sAsf] = true;
            break;
        case PictureHome::FlacBlocks:
            break;
    }
    WritePictures(home, {d.file.get(), d.id3v2, d.xiph, d.ape, d.asf}, pictures);
    return true;
}

int32_t TagFile::Save() {
    Impl& d = *impl_;
    // FLAC rewrites its ID3v2 tag with every save.
    const bool id3v2Written = d.dirty[sId3v2] || (d.kind == Kind::Flac && d.id3v2);
    // A second tag is named first: TagLib reads the two as one it cannot account for.
    if (id3v2Written && d.id3v2Twice) return TagResultDuplicateTags;
    if ((id3v2Written && d.id3v2Incomplete) || (d.dirty[sApe] && d.apeIncomplete) || d.apeOutOfBounds)
        return TagResultUnreadableTag;
    if (id3v2Written && d.id3v2Unkept) return TagResultUnkeptContent;
    if (id3v2Written && d.id3v2 && !KeepOldFrames(*d.id3v2, d.id3v2Version)) return TagResultUnkeptContent;
    File* f = d.file.get();
    if (d.kind == Kind::WavPack && WavPackCutShort(*f)) return TagResultDamagedAudio;
    const auto version = d.id3v2Version >= 4 ? ID3v2::v4 : ID3v2::v3;
    const auto result = [](bool saved) { return saved ? int32_t(TagResultOk) : int32_t(TagResultFailed); };
    switch (d.kind) {
        case Kind::Mpeg: {
            int tags = 0;
            if (d.dirty[sId3v2]) tags |= MPEG::File::ID3v2;
            if (d.dirty[sApe]) tags |= MPEG::File::APE;
            if (d.dirty[sId3v1]) tags |= MPEG::File::ID3v1;
            if (!tags) return result(true);
            if (!As<MPEG::File>(f)->save(tags, File::StripNone, version, File::DoNotDuplicate)) return result(false);
            if (d.dirty[sId3v2]) d.KeepUneditedFrames();
            return result(true);
        }
        case Kind::Wav: {
            int tags = 0;
            if (d.dirty[sId3v2]) tags |= RIFF::WAV::File::ID3v2;
            if (d.dirty[sInfo]) tags |= RIFF::WAV::File::Info;
            if (!tags) return result(true);
            if (!As<RIFF::WAV::File>(f)->save(static_cast<RIFF::WAV::File::TagTypes>(tags), File::StripNone, version))
                return result(false);
            if (d.lowerId3Chunk && d.dirty[sId3v2]) {
                d.WalkRiffChunks([&](long offset, const ByteVector& id) {
                    if (id != ByteVector("ID3 ", 4)) return;
                    f->seek(offset);
                    f->writeBlock(ByteVector("id3 ", 4));
                });
            }
            return result(true);
        }
        case Kind::TrueAudio: {
            if ((d.dirty[sId3v2] || d.dirty[sId3v1]) && !f->save()) return result(false);
            // TagLib's TrueAudio class writes ID3v2.4 only: an ID3v2.3 tag (and a new
            // one) is put back in its version.
            if (d.dirty[sId3v2] && d.id3v2 && version == ID3v2::v3) {
                f->seek(0);
                const ByteVector head = f->readBlock(ID3v2::Header::size());
                if (head.size() == ID3v2::Header::size() && head.startsWith("ID3")) {
                    const ID3v2::Header written(head);
                    f->insert(d.id3v2->render(ID3v2::v3), 0, written.completeTagSize());
                }
            }
            if (d.dirty[sId3v2]) d.KeepUneditedFrames();
            return result(!d.dirty[sApe] || !d.trailingApe || d.SaveTrailingApe());
        }
        case Kind::Aiff:
            return result(As<RIFF::AIFF::File>(f)->save(version));
        default:
            return result(f->save());
    }
}

}  // namespace sorv::tagformats
