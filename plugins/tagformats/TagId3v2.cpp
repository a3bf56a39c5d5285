// ID3v2: the tag in front of MP3, FLAC, TrueAudio and in WAV and AIFF files (and, read
// only, in front of APE-tagged files). Text frames and the comment are written in the
// form the track's charset asks for: code page 932 bytes in Latin-1 frames, Latin-1
// where a Windows-1252 track's text allows, or Unicode.
#include <taglib/commentsframe.h>
#include <taglib/id3v2extendedheader.h>
#include <taglib/id3v2header.h>
#include <taglib/id3v2synchdata.h>
#include <taglib/id3v2tag.h>
#include <taglib/textidentificationframe.h>
#include <taglib/tfile.h>
#include <taglib/unknownframe.h>

#include <algorithm>
#include <cstddef>
#include <vector>

#include "Cp932.h"
#include "PluginText.h"
#include "TagKinds.h"

namespace sorv::tagformats {

using namespace TagLib;
using common::IsAscii;

namespace {

// The comment the "comment" field stands for: the first without a description, else
// the first whose description is not one of iTunes' own ("iTun...").
ID3v2::CommentsFrame* ManagedComment(const ID3v2::Tag& tag) {
    const auto it = tag.frameListMap().find("COMM");
    if (it == tag.frameListMap().end()) return nullptr;
    ID3v2::CommentsFrame* firstOther = nullptr;
    for (ID3v2::Frame* frame : it->second) {
        auto* c = dynamic_cast<ID3v2::CommentsFrame*>(frame);
        if (!c) continue;
        if (c->description().isEmpty()) return c;
        if (!firstOther && !c->description().startsWith("iTun")) firstOther = c;
    }
    return firstOther;
}

// The text encoding a frame was read with, when it is one of the four ID3v2 knows. TagLib
// keeps the file's encoding byte as it was, so a damaged frame can carry any value; such
// a frame is written as if it had none.
template <typename Frame>
std::optional<String::Type> FrameEncoding(const Frame* frame) {
    if (!frame) return std::nullopt;
    const int raw = static_cast<int>(frame->textEncoding());
    if (raw < static_cast<int>(String::Latin1) || raw > static_cast<int>(String::UTF8)) return std::nullopt;
    return static_cast<String::Type>(raw);
}

// Whether every character of a UTF-8 text is below U+0100.
bool FitsLatin1(const std::string& text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        char32_t c = 0;
        pos += common::DecodeUtf8(std::string_view(text).substr(pos), c);
        if (c > 0xFF || c == 0xFFFD) return false;
    }
    return true;
}

String::Type Id3Encoding(Legacy form, const std::string& text, std::optional<String::Type> existing) {
    if (form == Legacy::Cp932) return String::Latin1;
    if (IsAscii(text)) return existing ? *existing : String::Latin1;
    if (form == Legacy::Cp1252 && FitsLatin1(text)) return String::Latin1;
    if (existing && *existing != String::Latin1) return *existing;
    return String::UTF16;
}

// The value of a frame: code page 932 bytes in a Latin-1 frame of a code page 932
// track, else the text (TagLib writes a Latin-1 frame's characters as their bytes).
String Id3Value(const std::string& utf8, String::Type encoding, Legacy form) {
    return encoding == String::Latin1 && form == Legacy::Cp932 ? FromBytes(Utf8ToCp932(utf8)) : FromUtf8(utf8);
}

void SetId3Text(ID3v2::Tag& tag, const char* id, const std::string& text, Legacy form, bool wide = false) {
    const auto it = tag.frameListMap().find(id);
    ID3v2::TextIdentificationFrame* first = nullptr;
    if (it != tag.frameListMap().end())
        for (ID3v2::Frame* f : it->second)
            if (!first) first = dynamic_cast<ID3v2::TextIdentificationFrame*>(f);
    if (text.empty()) {
        tag.removeFrames(id);
        return;
    }
    const String::Type enc = wide ? String::UTF16 : Id3Encoding(form, text, FrameEncoding(first));
    if (first) {
        // Repeated frames of the name become the one edited frame.
        std::vector<ID3v2::Frame*> all;
        for (ID3v2::Frame* f : it->second) all.push_back(f);
        for (ID3v2::Frame* f : all)
            if (f != first) tag.removeFrame(f);
        first->setTextEncoding(enc);
        first->setText(Id3Value(text, enc, form));
    } else {
        auto* frame = new ID3v2::TextIdentificationFrame(ByteVector(id, 4), enc);
        frame->setText(Id3Value(text, enc, form));
        tag.addFrame(frame);
    }
}

}  // namespace

std::optional<Found> ReadText(const ID3v2::Tag& tag, TextField f) {
    const FieldKeys& k = Keys(f);
    if (f == fComment) {
        const ID3v2::CommentsFrame* c = ManagedComment(tag);
        if (!c || c->text().isEmpty()) return std::nullopt;
        if (c->textEncoding() == String::Latin1) return Found{Bytes(c->text()), true};
        return Found{Utf8(c->text()), false};
    }
    const auto it = tag.frameListMap().find(k.id3v2);
    if (it == tag.frameListMap().end()) return std::nullopt;
    std::string text;
    bool eightBit = false, any = false;
    for (ID3v2::Frame* frame : it->second) {
        auto* t = dynamic_cast<ID3v2::TextIdentificationFrame*>(frame);
        if (!t) continue;
        const bool latin1 = t->textEncoding() == String::Latin1;
        for (const String& v : t->fieldList()) {
            if (v.isEmpty()) continue;
            if (any) text += kMultiSeparator;
            const std::string one = latin1 ? Bytes(v) : Utf8(v);
            text += f == fGenre ? GenreDisplay(one) : one;
            eightBit = eightBit || latin1;
            any = true;
        }
    }
    if (!any) return std::nullopt;
    // A frame in Latin-1 next to Unicode frames of the same name: all as bytes only
    // when every part is 8-bit.
    if (eightBit) {
        for (ID3v2::Frame* frame : it->second) {
            auto* t = dynamic_cast<ID3v2::TextIdentificationFrame*>(frame);
            if (t && t->textEncoding() != String::Latin1) eightBit = false;
        }
    }
    return Found{text, eightBit};
}

std::optional<std::string> ReadNumber(const ID3v2::Tag& tag, const NumberKeys& k) {
    const auto it = tag.frameListMap().find(k.id3v2);
    if (it == tag.frameListMap().end() || it->second.isEmpty()) return std::nullopt;
    const std::string t = Utf8(it->second.front()->toString());
    return t.empty() ? std::nullopt : std::optional<std::string>(t);
}

bool WriteText(ID3v2::Tag& tag, TextField f, const std::string& text, Legacy form, bool wide) {
    if (f == fComment) {
        ID3v2::CommentsFrame* c = ManagedComment(tag);
        if (text.empty()) {
            if (c) tag.removeFrame(c);
        } else {
            const String::Type enc = wide ? String::UTF16 : Id3Encoding(form, text, FrameEncoding(c));
            if (!c) {
                c = new ID3v2::CommentsFrame(enc);
                c->setLanguage("eng");
                tag.addFrame(c);
            }
            c->setTextEncoding(enc);
            c->setText(Id3Value(text, enc, form));
        }
    } else {
        SetId3Text(tag, Keys(f).id3v2, text, form, wide);
    }
    return true;
}

bool WriteNumber(ID3v2::Tag& tag, const NumberKeys& k, int32_t value) {
    const auto it = tag.frameListMap().find(k.id3v2);
    const std::string old =
        it != tag.frameListMap().end() && !it->second.isEmpty() ? Utf8(it->second.front()->toString()) : "";
    SetId3Text(tag, k.id3v2, NumberText(value, k, old), Legacy::None);
    return true;
}

bool ReformText(ID3v2::Tag& tag, TextField f, const std::string& text, Legacy form, Legacy eight) {
    if (IsAscii(text)) return false;  // the same bytes in every form
    if (f == fComment) {
        ID3v2::CommentsFrame* c = ManagedComment(tag);
        if (!c) return false;
        const String::Type enc = Id3Encoding(form, text, std::nullopt);
        c->setTextEncoding(enc);
        c->setText(Id3Value(text, enc, form));
        return true;
    }
    const auto it = tag.frameListMap().find(Keys(f).id3v2);
    if (it == tag.frameListMap().end()) return false;
    const String::Type enc = Id3Encoding(form, text, std::nullopt);
    for (ID3v2::Frame* frame : it->second) {
        auto* t = dynamic_cast<ID3v2::TextIdentificationFrame*>(frame);
        if (!t) continue;
        StringList values;
        for (const String& v : t->fieldList()) {
            const std::string u = t->textEncoding() == String::Latin1 ? DecodeLegacy(Bytes(v), eight) : Utf8(v);
            values.append(Id3Value(u, enc, form));
        }
        t->setTextEncoding(enc);
        t->setText(values);
    }
    return true;
}

namespace {

// After the frames TagLib kept only padding may follow, and every text frame with text in
// it must have decoded to some.
bool TookInEveryFrame(const ID3v2::Tag& tag, const ByteVector& body, std::size_t start) {
    const unsigned version = tag.header()->majorVersion();
    std::size_t pos = start;
    for (const ID3v2::Frame* frame : tag.frameList()) {
        pos += ID3v2::Frame::headerSize(version) + frame->size();
        if (const auto* t = dynamic_cast<const ID3v2::TextIdentificationFrame*>(frame)) {
            bool any = false;
            for (const String& v : t->fieldList()) any = any || !v.isEmpty();
            if (!any && frame->size() > 3 && !dynamic_cast<const ID3v2::UserTextIdentificationFrame*>(frame))
                return false;
        }
    }
    for (std::size_t i = pos; i < body.size(); ++i)
        if (body[static_cast<unsigned>(i)] != 0) return false;
    return true;
}

// Whether a frame header of the tag's frames says encrypted or grouped (ID3v2.3: the
// second flag byte's 0x40 and 0x20; ID3v2.4: its 0x04 and 0x40). ID3v2.2 frames have no
// flags. The walk ends at the padding, or at anything that is no frame ID.
bool HasEncryptedOrGroupedFrames(unsigned version, const ByteVector& body, std::size_t start) {
    if (version < 3) return false;
    const uint8_t mask = version == 3 ? 0x60 : 0x44;
    const auto isIdChar = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
    for (std::size_t pos = start; pos + 10 <= body.size();) {
        bool frame = true;
        for (unsigned i = 0; i < 4; ++i) frame = frame && isIdChar(body[static_cast<unsigned>(pos + i)]);
        if (!frame) break;
        const ByteVector sizeBytes = body.mid(static_cast<unsigned>(pos + 4), 4);
        const uint64_t size = version == 3 ? sizeBytes.toUInt() : ID3v2::SynchData::toUInt(sizeBytes);
        if (static_cast<uint8_t>(body[static_cast<unsigned>(pos + 9)]) & mask) return true;
        pos += 10 + size;
    }
    return false;
}

struct TagBody {
    ByteVector body;  // the frames and padding
    bool ok = false;
};

// The body of a plain ID3v2.3 tag at `location`.
TagBody ReadV3Body(File& file, long location) {
    TagBody t;
    file.seek(location);
    const ByteVector header = file.readBlock(ID3v2::Header::size());
    if (header.size() != ID3v2::Header::size() || !header.startsWith("ID3") || header[3] != 3 || header[5] != 0)
        return t;
    const unsigned size = ID3v2::SynchData::toUInt(header.mid(6, 4));
    t.body = file.readBlock(size);
    t.ok = t.body.size() == size;
    return t;
}

// Calls `each(id, frame)` for every frame of a v2.3 body; stops at padding.
template <typename Each>
void EachV3Frame(const ByteVector& body, Each each) {
    unsigned pos = 0;
    while (pos + 10 <= body.size() && body[pos] != 0) {
        const unsigned size = body.toUInt(pos + 4, true);
        if (size > body.size() - pos - 10) break;
        each(std::string(body.data() + pos, 4), body.mid(pos, 10 + size));
        pos += 10 + size;
    }
}

}  // namespace

Id3v2Check CheckId3v2(File& file, const ID3v2::Tag& tag, long location) {
    Id3v2Check check;
    // The tag's own header says where it ends (TagLib may count a second tag in).
    file.seek(location);
    const ID3v2::Header own(file.readBlock(ID3v2::Header::size()));
    file.seek(location + static_cast<long>(own.completeTagSize()));
    check.secondTag = file.readBlock(3) == ByteVector("ID3", 3);
    const ID3v2::Header* h = tag.header();
    file.seek(location + static_cast<long>(ID3v2::Header::size()));
    ByteVector body = file.readBlock(h->tagSize());
    // A tag that runs past the end of the file is not read whole.
    if (body.size() != h->tagSize()) {
        check.whole = false;
        return check;
    }
    if (h->unsynchronisation() && h->majorVersion() <= 3) body = ID3v2::SynchData::decode(body);
    std::size_t start = 0;
    if (h->extendedHeader() && tag.extendedHeader()) start += tag.extendedHeader()->size();
    check.whole = TookInEveryFrame(tag, body, start);
    check.keepsFrames = !HasEncryptedOrGroupedFrames(h->majorVersion(), body, start);
    return check;
}

RawFrames ReadRawFrames(File& file, long location) {
    RawFrames frames;
    const TagBody t = ReadV3Body(file, location);
    if (!t.ok) return frames;
    EachV3Frame(t.body, [&](const std::string& id, const ByteVector& frame) { frames[id].push_back(frame); });
    return frames;
}

void RestoreRawFrames(File& file, long location, const RawFrames& original, const std::vector<std::string>& ids) {
    std::vector<std::string> keep;
    for (const std::string& id : ids) {
        const auto it = original.find(id);
        if (it == original.end()) continue;
        bool plain = true;
        for (const ByteVector& f : it->second) plain = plain && f[8] == 0 && f[9] == 0;
        if (plain) keep.push_back(id);
    }
    if (keep.empty()) return;
    const TagBody t = ReadV3Body(file, location);
    if (!t.ok) return;
    auto kept = [&](const std::string& id) { return std::find(keep.begin(), keep.end(), id) != keep.end(); };
    ByteVector frames;
    std::vector<std::string> placed;
    bool changed = false;
    EachV3Frame(t.body, [&](const std::string& id, const ByteVector& frame) {
        if (!kept(id)) {
            frames.append(frame);
            return;
        }
        // The first frame of the ID stands for all of them, as the file had them.
        if (std::find(placed.begin(), placed.end(), id) != placed.end()) return;
        placed.push_back(id);
        for (const ByteVector& f : original.at(id)) frames.append(f);
        changed = true;
    });
    if (!changed) return;
    const unsigned size = std::max(frames.size(), t.body.size());
    frames.resize(size, '\0');
    ByteVector tag("ID3", 3);
    tag.append(char(3));
    tag.append(char(0));
    tag.append(char(0));
    tag.append(ID3v2::SynchData::fromUInt(size));
    tag.append(frames);
    file.insert(tag, static_cast<unsigned long>(location), ID3v2::Header::size() + t.body.size());
}

// TagLib writes ID3v2.3 or 2.4 and drops every frame of an ID3v2.2 tag it has no newer
// name for. The relative volume adjustment "RVA" has the same body as ID3v2.3's "RVAD"
// and is carried over under that name; any other such frame would be lost, so the save is
// refused.
bool KeepOldFrames(ID3v2::Tag& tag, int version) {
    // Not a copy of TagLib's frame list: that one owns (and would delete) the frames.
    std::vector<ID3v2::Frame*> frames;
    for (ID3v2::Frame* frame : tag.frameList()) frames.push_back(frame);
    for (ID3v2::Frame* frame : frames) {
        const ByteVector id = frame->frameID();
        if (id.size() == 4) continue;
        auto* unknown = dynamic_cast<ID3v2::UnknownFrame*>(frame);
        if (id != ByteVector("RVA", 3) || !unknown || version != 3) return false;
        const ByteVector body = unknown->data();
        ByteVector raw("RVAD", 4);
        raw.append(ID3v2::SynchData::fromUInt(body.size()));
        raw.append(ByteVector(2, '\0'));
        raw.append(body);
        tag.removeFrame(frame);
        tag.addFrame(new ID3v2::UnknownFrame(raw));
    }
    return true;
}

}  // namespace sorv::tagformats
