// The metadata writer: a new movie atom with the edited tag list, everything else copied.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "Mp4Pictures.h"
#include "Mp4Tag.h"

namespace sorv::mp4 {

namespace {

constexpr uint64_t kMaxMovieSize = 256ull << 20;  // a movie atom is read into memory
constexpr uint64_t kMaxGrowPadding = 64 * 1024;   // room left for later edits when the movie grows

// The room a movie that must grow gets for later edits: 1 KiB and 1 % of the file.
uint64_t GrowPadding(uint64_t fileSize) {
    return std::min<uint64_t>(1024 + fileSize / 100, kMaxGrowPadding);
}

bool IsPadding(const FourCC& n) {
    return n == kFree || n == kSkip;
}

// An atom with a 32-bit header around `body`.
Bytes Atom(const FourCC& name, const Bytes& body) {
    Bytes b;
    PutU32(b, uint32_t(body.size() + 8));
    PutName(b, name);
    Append(b, body);
    return b;
}

Bytes DataItem(const FourCC& name, uint32_t typeFlags, const Bytes& value) {
    Bytes data;
    PutU32(data, typeFlags);
    PutU32(data, 0);  // locale
    Append(data, value);
    return Atom(name, Atom(MakeFourCC("data"), data));
}

Bytes TextItem(const FourCC& name, const std::string& text) {
    return text.empty() ? Bytes{} : DataItem(name, 1, Bytes(text.begin(), text.end()));
}

Bytes StandardHandler() {
    Bytes body(8, 0);  // version, flags, pre-defined
    PutName(body, MakeFourCC("mdir"));
    PutName(body, MakeFourCC("appl"));
    body.resize(body.size() + 10, 0);
    return Atom(kHdlr, body);
}

Bytes Padding(uint64_t size) {
    Bytes b;
    PutU32(b, uint32_t(size));
    PutName(b, kFree);
    b.resize(static_cast<std::size_t>(size), 0);
    return b;
}

// The values as a record and an item carry them: texts before the first zero byte, at
// most the capacity, ending on a whole character; numbers cut to the widths of their
// items, a disc number written only above 0.
TMP4TagValues AsCarried(TMP4TagValues v) {
    for (int i = 0; i < kFieldCount; ++i) {
        const FieldValue& f = ValueOf(Field(i));
        if (f.text) {
            v.*f.text = CutText((v.*f.text).substr(0, (v.*f.text).find('\0')), kTextCapacity);
        } else {
            int32_t& n = v.*f.number;
            if (Field(i) == Field::Disk && n < 0) n = 0;
            n &= 0xFFFF;
        }
    }
    return v;
}

// Whether two values differ in `field`.
bool FieldDiffers(const TMP4TagValues& a, const TMP4TagValues& b, Field field) {
    const FieldValue& f = ValueOf(field);
    return f.text ? a.*f.text != b.*f.text : a.*f.number != b.*f.number;
}

// What a write of `values` over a file holding `old` stores for each field: the old value
// where the new one is the same, otherwise the new one as it will read back (a list genre
// in the list's spelling).
TMP4TagValues Decide(const TMP4TagValues& old, const TMP4TagValues& values, bool changed[kFieldCount]) {
    TMP4TagValues v = AsCarried(values);
    for (int i = 0; i < kFieldCount; ++i) {
        const FieldValue& f = ValueOf(Field(i));
        changed[i] = FieldDiffers(v, old, Field(i));
        if (!changed[i]) {
            if (f.text)
                v.*f.text = old.*f.text;
            else
                v.*f.number = old.*f.number;
        }
    }
    if (changed[int(Field::Genre)])
        if (const int32_t n = GenreNumberOf(v.Genre)) v.Genre = Mp4GenreTable[n - 1];
    return v;
}

class Builder {
public:
    Builder(const TFileInfo& info, const Bytes& movie, const TMP4TagValues& values)
        : info_(info), movie_(movie), old_(info.Tag) {
        new_ = Decide(old_, values, changed_);
    }

    // The bytes of an atom of the old movie.
    Bytes Slice(uint64_t offset, uint64_t size) const {
        const auto* p = movie_.data() + (offset - info_.Moov.Offset);
        return Bytes(p, p + size);
    }

    // The field whose change replaces the item, or -1 when the item stays.
    int FieldOf(const FourCC& n) const {
        const ItemDef* d = FindItem(n);
        return d && d->field != Field::None ? int(d->field) : -1;
    }

    // The new item of a changed field; nothing when the new value is empty or zero.
    Bytes NewItem(int field) const {
        const ItemDef& d = PrimaryItem(Field(field));
        Bytes v;
        // A list genre is written as its number, any other genre as text; either way
        // the changed genre replaces both items.
        if (Field(field) == Field::Genre) {
            const int32_t n = GenreNumberOf(new_.Genre);
            if (!n) return TextItem(MakeFourCC("\xA9gen"), new_.Genre);
            PutU16(v, uint32_t(n));
            return DataItem(d.name, d.typeFlags, v);
        }
        switch (d.kind) {
            case ItemKind::Text:
                return TextItem(d.name, new_.*d.text);
            case ItemKind::Genre:
            case ItemKind::Number16:
                if (new_.*d.number == 0) return {};
                PutU16(v, uint32_t(new_.*d.number));
                break;
            case ItemKind::Byte:
                if (new_.*d.number == 0) return {};
                v.push_back(uint8_t(new_.*d.number));
                break;
            case ItemKind::Pair:
                // The total is not a host field: the file's total stays.
                if (new_.*d.number == 0) return {};
                PutU16(v, 0);
                PutU16(v, uint32_t(new_.*d.number));
                PutU16(v, uint32_t(old_.*d.total));
                break;
        }
        v.resize(d.valueSize, 0);
        return DataItem(d.name, d.typeFlags, v);
    }

    // Items the plug-in does not decide, and decided items whose value did not change,
    // stay byte for byte in their order; a changed field takes the place of its first item.
    Bytes Ilst() const {
        Bytes body;
        bool placed[kFieldCount] = {};
        bool covrPlaced = false;
        for (const TIlstItem& it : info_.Items) {
            // New pictures take the place of the first covr item.
            if (new_.Covr && it.Name == kCovr) {
                if (!covrPlaced) Append(body, CovrItem(*new_.Covr));
                covrPlaced = true;
                continue;
            }
            const int f = FieldOf(it.Name);
            if (f < 0 || !changed_[f]) {
                Append(body, Slice(it.Offset, it.Size));
            } else if (!placed[f]) {
                placed[f] = true;
                Append(body, NewItem(f));
            }
        }
        for (int f = 0; f < kFieldCount; ++f)
            if (changed_[f] && !placed[f]) Append(body, NewItem(f));
        if (new_.Covr && !covrPlaced) Append(body, CovrItem(*new_.Covr));
        return Atom(MakeFourCC("ilst"), body);
    }

    // meta without its header; its padding goes last.
    Bytes MetaBody() const {
        Bytes body;
        if (info_.HasMeta && info_.MetaIsFull)
            Append(body, Slice(info_.Meta.ContentOffset(), 4));  // version and flags
        else
            body.resize(4, 0);
        bool hasHandler = false, hasIlst = false;
        for (const TAtom& c : info_.MetaChildren) hasHandler |= c.Name == kHdlr;
        if (!hasHandler) Append(body, StandardHandler());
        for (const TAtom& c : info_.MetaChildren) {
            if (info_.HasIlst && c.Offset == info_.Ilst.Offset) {
                Append(body, Ilst());
                hasIlst = true;
            } else if (!IsPadding(c.Name)) {
                Append(body, Slice(c.Offset, c.Size));
            }
        }
        if (!hasIlst) Append(body, Ilst());
        return body;
    }

    Bytes Udta(uint64_t padding) const {
        Bytes meta = MetaBody();
        if (padding) Append(meta, Padding(padding));
        const Bytes newMeta = Atom(MakeFourCC("meta"), meta);
        Bytes body;
        bool placed = false;
        for (const TAtom& c : info_.UdtaChildren) {
            if (info_.HasMeta && c.Offset == info_.Meta.Offset) {
                Append(body, newMeta);
                placed = true;
            } else if (!IsPadding(c.Name)) {
                Append(body, Slice(c.Offset, c.Size));
            }
        }
        if (!placed) Append(body, newMeta);
        return Atom(MakeFourCC("udta"), body);
    }

    // The new movie with `padding` bytes of free space inside the tag's meta atom.
    Bytes Movie(uint64_t padding) const {
        Bytes body;
        bool placed = false;
        for (const TAtom& c : info_.MoovChildren) {
            if (info_.HasUdta && c.Offset == info_.Udta.Offset) {
                Append(body, Udta(padding));
                placed = true;
            } else if (!IsPadding(c.Name)) {
                Append(body, Slice(c.Offset, c.Size));
            }
        }
        if (!placed) Append(body, Udta(padding));
        Bytes out;
        const uint64_t total = body.size() + info_.Moov.HeaderSize;
        if (info_.Moov.HeaderSize == 16) {
            PutU32(out, 1);
            PutName(out, info_.Moov.Name);
            PutU32(out, uint32_t(total >> 32));
            PutU32(out, uint32_t(total));
        } else {
            PutU32(out, uint32_t(total));
            PutName(out, info_.Moov.Name);
        }
        Append(out, body);
        return out;
    }

private:
    const TFileInfo& info_;
    const Bytes& movie_;
    TMP4TagValues old_;
    TMP4TagValues new_;
    bool changed_[kFieldCount] = {};
};

// Shifts every chunk offset that points behind `from` by `delta`, in the movie's bytes.
bool ShiftChunkOffsets(const TFileInfo& info, Bytes& movie, uint64_t from, int64_t delta) {
    for (const TAtom& t : info.ChunkOffsetTables) {
        uint8_t* p = movie.data() + (t.ContentOffset() - info.Moov.Offset);
        const uint32_t count = ReadU32BE(p, 4);
        const bool wide = t.Name == MakeFourCC("co64");
        p += 8;
        for (uint32_t i = 0; i < count; ++i) {
            if (wide) {
                uint64_t v = ReadU64BE(p, 0);
                if (v >= from) {
                    v += uint64_t(delta);
                    WriteU32BE(uint32_t(v >> 32), p, 0);
                    WriteU32BE(uint32_t(v), p, 4);
                }
                p += 8;
            } else {
                const uint64_t v = ReadU32BE(p, 0);
                if (v >= from) {
                    const int64_t moved = int64_t(v) + delta;
                    if (moved < 0 || moved > int64_t(UINT32_MAX)) return false;  // would need co64
                    WriteU32BE(uint32_t(moved), p, 0);
                }
                p += 4;
            }
        }
    }
    return true;
}

Bytes U64Bytes(uint64_t v) {
    Bytes b;
    PutU32(b, uint32_t(v >> 32));
    PutU32(b, uint32_t(v));
    return b;
}

struct Patch {
    uint64_t offset;
    Bytes bytes;
};

// The absolute offsets outside the movie that point behind `from`, moved by `delta`:
// base data offsets of track fragment headers and moof offsets of fragment indexes.
bool FragmentPatches(ByteSource& source, const TFileInfo& info, uint64_t from, int64_t delta,
                     std::vector<Patch>& patches) {
    for (const TAtom& s : info.SegmentIndexes)
        if (s.Offset < info.Moov.Offset) return false;  // its references would straddle the movie
    for (const TAtom& t : info.FragmentHeaders) {
        uint8_t h[16];
        if (source.ReadAt(t.ContentOffset(), h, 16) != 16) return false;
        if (!(h[3] & 1)) continue;  // offsets count from the moof, which moves with its data
        const uint64_t base = ReadU64BE(h, 8);
        if (base >= from) patches.push_back({t.ContentOffset() + 8, U64Bytes(base + uint64_t(delta))});
    }
    for (const TAtom& t : info.FragmentIndexes) {
        Bytes body(static_cast<std::size_t>(t.Size - t.HeaderSize));
        if (source.ReadAt(t.ContentOffset(), body.data(), body.size()) != body.size()) return false;
        const bool wide = body[0] == 1;
        const uint32_t lengths = ReadU32BE(body.data(), 8);
        const std::size_t rest = ((lengths >> 4) & 3) + ((lengths >> 2) & 3) + (lengths & 3) + 3;
        const uint32_t count = ReadU32BE(body.data(), 12);
        std::size_t pos = 16;
        for (uint32_t i = 0; i < count; ++i) {
            pos += wide ? 8 : 4;  // time
            const uint64_t at = t.ContentOffset() + pos;
            if (wide) {
                const uint64_t v = ReadU64BE(body.data(), pos);
                if (v >= from) patches.push_back({at, U64Bytes(v + uint64_t(delta))});
                pos += 8;
            } else {
                const uint64_t v = ReadU32BE(body.data(), pos);
                if (v >= from) {
                    const int64_t moved = int64_t(v) + delta;
                    if (moved < 0 || moved > int64_t(UINT32_MAX)) return false;
                    Bytes b;
                    PutU32(b, uint32_t(moved));
                    patches.push_back({at, b});
                }
                pos += 4;
            }
            pos += rest;
        }
    }
    std::sort(patches.begin(), patches.end(), [](const Patch& a, const Patch& b) { return a.offset < b.offset; });
    return true;
}

// Copies [from, to) of the source with the patches inside that range applied.
bool CopyPatched(ByteSource& source, ByteSink& sink, uint64_t from, uint64_t to, const std::vector<Patch>& patches) {
    uint64_t pos = from;
    for (const Patch& p : patches) {
        if (p.offset < from || p.offset + p.bytes.size() > to) continue;
        if (!sink.CopyFrom(source, pos, p.offset - pos) || !sink.Write(p.bytes.data(), p.bytes.size())) return false;
        pos = p.offset + p.bytes.size();
    }
    return sink.CopyFrom(source, pos, to - pos);
}

}  // namespace

const char* Describe(WriteResult r) {
    switch (r) {
        case WriteResult::Ok:
            return "MP4: written";
        case WriteResult::NoMovie:
            return "MP4: no movie atom (not an MP4 file)";
        case WriteResult::Damaged:
            return "MP4: structure not understood, file left unchanged";
        case WriteResult::Unsupported:
            return "MP4: layout not supported for writing, file left unchanged";
        case WriteResult::ReadError:
            return "MP4: read error";
        case WriteResult::WriteError:
            return "MP4: write error";
        case WriteResult::VerifyFailed:
            return "MP4: the new file did not read back as written";
        case WriteResult::ChangedMeanwhile:
            return "MP4: the file was changed by another program, file left unchanged";
        case WriteResult::NoSpace:
            return "MP4: the disk is full, file left unchanged";
    }
    return "MP4: unknown result";
}

TMP4TagValues ExpectedAfterWrite(const TMP4TagValues& old, const TMP4TagValues& values) {
    bool changed[kFieldCount];
    return Decide(old, values, changed);
}

bool SameEditedFields(const TMP4TagValues& a, const TMP4TagValues& b) {
    for (int f = 0; f < kFieldCount; ++f)
        if (FieldDiffers(a, b, Field(f))) return false;
    return true;
}

WriteResult WriteTags(ByteSource& source, const TFileInfo& info, const TMP4TagValues& values, ByteSink& sink) {
    if (info.MoovCount == 0) return WriteResult::NoMovie;
    if (info.Damaged || info.MoovCount > 1) return WriteResult::Damaged;
    if (info.Moov.Size > kMaxMovieSize || info.MetaIsForeign) return WriteResult::Unsupported;

    Bytes movie(static_cast<std::size_t>(info.Moov.Size));
    if (source.ReadAt(info.Moov.Offset, movie.data(), movie.size()) != movie.size()) return WriteResult::ReadError;

    Builder builder(info, movie, values);
    const uint64_t oldSize = info.Moov.Size;
    const uint64_t base = builder.Movie(0).size();
    const auto fits = [base](uint64_t room) { return base == room || base + 8 <= room; };

    // Keep the media where it is when the new movie fits the old one (plus a free atom
    // right behind it); otherwise leave room for later edits and shift the chunk offsets.
    uint64_t regionEnd = info.Moov.End();
    uint64_t target;
    if (fits(oldSize)) {
        target = oldSize;
    } else if (info.HasTopFreeAfterMoov && fits(oldSize + info.TopFreeAfterMoov.Size)) {
        target = oldSize + info.TopFreeAfterMoov.Size;
        regionEnd = info.TopFreeAfterMoov.End();
    } else {
        target = base + GrowPadding(info.FileSize);
    }
    if (target > kMaxMovieSize + kMaxGrowPadding) return WriteResult::Unsupported;
    const int64_t delta = int64_t(target) - int64_t(regionEnd - info.Moov.Offset);
    std::vector<Patch> patches;
    if (delta != 0) {
        if (!ShiftChunkOffsets(info, movie, info.Moov.End(), delta)) return WriteResult::Unsupported;
        if (!FragmentPatches(source, info, info.Moov.End(), delta, patches)) return WriteResult::Unsupported;
    }
    const Bytes newMovie = builder.Movie(target - base);
    if (newMovie.size() != target) return WriteResult::Unsupported;

    if (!CopyPatched(source, sink, 0, info.Moov.Offset, patches)) return WriteResult::WriteError;
    if (!sink.Write(newMovie.data(), newMovie.size())) return WriteResult::WriteError;
    if (!CopyPatched(source, sink, regionEnd, info.FileSize, patches)) return WriteResult::WriteError;
    return WriteResult::Ok;
}

}  // namespace sorv::mp4
