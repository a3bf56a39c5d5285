// The atom walk and the reading of tag values and stream properties.
#include <algorithm>
#include <cstring>

#include "Mp4Tag.h"

namespace sorv::mp4 {

namespace {

// These limit the walk's nesting depth, the number of atoms recorded per file, and the bytes read
// from one sample description table.
constexpr int kMaxDepth = 16;
constexpr std::size_t kMaxAtoms = 200000;
constexpr uint64_t kMaxSampleDescription = 1 << 20;

// The containers the walk descends into (below the movie).
constexpr FourCC kContainers[] = {
    MakeFourCC("trak"), MakeFourCC("udta"), MakeFourCC("tref"), MakeFourCC("imap"), MakeFourCC("mdia"),
    MakeFourCC("minf"), MakeFourCC("stbl"), MakeFourCC("edts"), MakeFourCC("mdra"), MakeFourCC("rmra"),
    MakeFourCC("imag"), MakeFourCC("vnrp"), MakeFourCC("dinf"), MakeFourCC("mvex"),
};

bool IsContainer(const FourCC& t) {
    return std::find(std::begin(kContainers), std::end(kContainers), t) != std::end(kContainers);
}

// What the atoms at one level are: the file's top level, the first movie's children, the tag's
// user data, the tag's meta box, any other content inside the movie, or movie fragments.
enum class Kind { Top, Movie, TagUdta, TagMeta, Inside, Fragment };

// What one track says about the stream.
struct TrackFacts {
    bool sound = false;
    bool described = false;  // a qualifying sample entry was met
    double duration = 0.0;
    int32_t channels = 0;
    int32_t sampleRate = 0;
    std::string codec;
};

// Walks the atom tree once, recording atoms in the file info and reading tag items and stream
// facts as it meets them. Recursion alternates between Walk and Visit. track_ names the track
// being walked, so that handler, media header and sample entries land in that track's facts.
class Walker {
public:
    Walker(ByteSource& src, TFileInfo& info) : src_(src), info_(info) {}

    // Stream properties come from the last sound track that describes its samples, so a
    // chapter, caption or video track behind the audio does not replace them. Files
    // without such a track keep what the last media header and sample entry said.
    void ChooseStreamProperties() {
        for (auto t = tracks_.rbegin(); t != tracks_.rend(); ++t) {
            if (!t->sound || !t->described) continue;
            info_.Tag.Duration = t->duration;
            info_.Tag.Channels = t->channels;
            info_.Tag.SampleRate = t->sampleRate;
            info_.Tag.Codec = t->codec;
            return;
        }
    }

    void Walk(uint64_t start, uint64_t end, int depth, Kind kind) {
        // Deeper containers are not read. The atoms found so far stand, and the file is marked
        // damaged.
        if (depth > kMaxDepth) return Damage("MP4: atoms nested too deeply");
        uint64_t pos = start;
        FourCC previousTop{};
        while (pos < end) {
            // Reaching the cap on recorded atoms stops this level and marks the file damaged.
            if (info_.Atoms.size() >= kMaxAtoms) return Damage("MP4: too many atoms");
            TAtom a;
            // A header that cannot be read ends this level, and ReadHeader has already marked
            // damage where it applies.
            if (!ReadHeader(pos, end, depth, a)) break;
            info_.Atoms.push_back(a);
            Visit(a, depth, kind, previousTop);
            previousTop = a.Name;
            // The size was clipped to the parent, so the next position never passes end.
            pos = a.End();
        }
    }

    bool ReadHeader(uint64_t pos, uint64_t end, int depth, TAtom& a) {
        const uint64_t left = end - pos;
        uint8_t h[16] = {};
        if (left < 8) {
            // Trailing bytes shorter than a header: tolerated at the top level and as the
            // four zero bytes that end some QuickTime user data; anything else is damage.
            if (depth > 1) {
                // Leftover bytes are inspected only below the top level (depth 1). Zero bytes
                // pass, and any other content marks damage.
                const std::size_t n = src_.ReadAt(pos, h, static_cast<std::size_t>(left));
                if (n != left || std::any_of(h, h + n, [](uint8_t b) { return b != 0; }))
                    Damage("MP4: stray bytes at the end of an atom");
            }
            return false;
        }
        if (src_.ReadAt(pos, h, 8) != 8) {
            Damage("MP4: cannot read an atom header");
            return false;
        }
        const uint32_t size32 = ReadU32BE(h, 0);
        a.Name = ToFourCC(h + 4);
        a.Offset = pos;
        a.Depth = depth;
        a.HeaderSize = 8;
        // Size 1 means a 64-bit size follows the name, which makes a 16-byte header.
        if (size32 == 1) {
            if (left < 16 || src_.ReadAt(pos + 8, h + 8, 8) != 8) {
                Damage("MP4: truncated 64-bit atom size");
                return false;
            }
            a.HeaderSize = 16;
            a.Size = ReadU64BE(h, 8);
        } else if (size32 == 0) {
            a.Size = left;  // runs to the end of its parent (of the file at the top level)
            if (depth > 1) Damage("MP4: zero-sized atom inside a container");
        } else {
            a.Size = size32;
        }
        // This rejects sizes 2 to 7 and 64-bit sizes under 16, none of which can hold its own
        // header or move the walk forward.
        if (a.Size < a.HeaderSize) {
            Damage("MP4: invalid atom size");
            return false;
        }
        if (a.Size > left) {
            // Runs past its parent or the file: read what is there, never write it.
            Damage("MP4: atom runs past its parent");
            // For example, an atom at 100 that claims 80 bytes inside a parent ending at 150 is
            // cut to 50.
            a.Size = left;
        }
        return true;
    }

    void Visit(const TAtom& a, int depth, Kind kind, const FourCC& previousTop) {
        switch (kind) {
            case Kind::Top:
                if (a.Name == kMoov) {
                    // Every moov is counted, but only the first is kept as the movie and walked.
                    if (++info_.MoovCount == 1) {
                        info_.Moov = a;
                        // The movie is read in small pieces: fetch it (and the header
                        // behind it) at once.
                        src_.WillRead(a.Offset, a.Size + 16);
                        Walk(a.ContentOffset(), a.End(), depth + 1, Kind::Movie);
                    }
                } else if (a.Name == MakeFourCC("moof") || a.Name == MakeFourCC("mfra")) {
                    info_.Fragmented = true;
                    Walk(a.ContentOffset(), a.End(), depth + 1, Kind::Fragment);
                } else if (a.Name == MakeFourCC("sidx")) {
                    info_.SegmentIndexes.push_back(a);
                } else if ((a.Name == kFree || a.Name == kSkip) && previousTop == kMoov && info_.MoovCount == 1 &&
                           !info_.HasTopFreeAfterMoov) {
                    // Only a free or skip atom that directly follows the first movie is noted, and
                    // only the first such atom.
                    info_.HasTopFreeAfterMoov = true;
                    info_.TopFreeAfterMoov = a;
                }
                return;
            case Kind::Movie:
                info_.MoovChildren.push_back(a);
                // Only the movie's first user data atom is read as the tag's. Later ones fall
                // through to the generic container walk.
                if (a.Name == kUdta && !info_.HasUdta) {
                    info_.HasUdta = true;
                    info_.Udta = a;
                    Walk(a.ContentOffset(), a.End(), depth + 1, Kind::TagUdta);
                    return;
                }
                // After this, mvex falls through and is walked as an ordinary container.
                if (a.Name == MakeFourCC("mvex")) info_.Fragmented = true;
                break;
            case Kind::TagUdta:
                info_.UdtaChildren.push_back(a);
                // Only the first meta is read. The other user data children are only recorded.
                if (a.Name == kMeta && !info_.HasMeta) {
                    info_.HasMeta = true;
                    info_.Meta = a;
                    ReadMeta(a, depth);
                }
                return;
            case Kind::TagMeta:
                info_.MetaChildren.push_back(a);
                if (a.Name == kHdlr) {
                    // The handler type sits after four bytes of version and flags and four
                    // predefined bytes. A short hdlr, or any type other than mdir, marks the meta
                    // as foreign.
                    uint8_t b[12] = {};
                    if (a.Size - a.HeaderSize < 12 || src_.ReadAt(a.ContentOffset(), b, 12) != 12 ||
                        ToFourCC(b + 8) != MakeFourCC("mdir"))
                        info_.MetaIsForeign = true;
                }
                // Only the first ilst has its items read.
                if (a.Name == kIlst && !info_.HasIlst) {
                    info_.HasIlst = true;
                    info_.Ilst = a;
                    ReadItems(a);
                }
                return;
            case Kind::Inside:
                break;
            case Kind::Fragment:
                // Inside a fragment, only track fragments are descended into. tfhd and tfra are
                // checked and noted, and everything else is skipped.
                if (a.Name == MakeFourCC("traf")) return Walk(a.ContentOffset(), a.End(), depth + 1, Kind::Fragment);
                if (a.Name == MakeFourCC("tfhd")) return NoteFragmentHeader(a);
                if (a.Name == MakeFourCC("tfra")) return NoteFragmentIndex(a);
                return;
        }
        if (a.Name == MakeFourCC("trak")) {
            // The enclosing track's index is saved and restored, so facts go to the innermost
            // track. An index stays valid when emplace_back reallocates the vector, where a
            // pointer would not.
            const int outer = track_;
            tracks_.emplace_back();
            track_ = int(tracks_.size()) - 1;
            Walk(a.ContentOffset(), a.End(), depth + 1, Kind::Inside);
            track_ = outer;
            return;
        }
        if (IsContainer(a.Name)) return Walk(a.ContentOffset(), a.End(), depth + 1, Kind::Inside);
        if (a.Name == kHdlr) return ReadHandler(a);
        if (a.Name == MakeFourCC("mdhd")) return ReadMediaHeader(a);
        if (a.Name == MakeFourCC("stsd")) return ReadSampleDescriptions(a);
        if (a.Name == MakeFourCC("stco") || a.Name == MakeFourCC("co64")) return NoteChunkOffsets(a);
    }

    void ReadMeta(const TAtom& a, int depth) {
        // A full meta atom starts with version and flags; the QuickTime form starts with
        // its first child directly.
        uint8_t h[8] = {};
        const uint64_t c = a.ContentOffset();
        const std::size_t n = src_.ReadAt(c, h, std::min<uint64_t>(8, a.End() - c));
        // By default the full form is assumed, with content starting after four bytes of version
        // and flags.
        uint64_t first = c + 4;
        // If the first eight bytes read as a hdlr header, the meta is the QuickTime form and its
        // children start immediately.
        if (n == 8 && ReadU32BE(h, 0) >= 8 && ToFourCC(h + 4) == kHdlr) {
            info_.MetaIsFull = false;
            first = c;
        }
        // A full meta with fewer than four content bytes cannot hold its version and flags.
        if (first > a.End()) return Damage("MP4: meta atom too small");
        Walk(first, a.End(), depth + 1, Kind::TagMeta);
    }

    void ReadItems(const TAtom& ilst) {
        uint64_t pos = ilst.ContentOffset();
        const uint64_t end = ilst.End();
        while (pos < end) {
            const uint64_t left = end - pos;
            uint8_t h[16] = {};
            // The item list is walked flat. The first bad item header ends it and marks damage,
            // and the items before it are kept.
            if (left < 8 || src_.ReadAt(pos, h, 8) != 8) return Damage("MP4: truncated metadata item");
            const uint32_t size = ReadU32BE(h, 0);
            if (size < 8 || size > left) return Damage("MP4: invalid metadata item size");
            TIlstItem item{ToFourCC(h + 4), pos, size};
            // Every item is recorded, known or not, but only names found in kItems have their
            // values read.
            info_.Items.push_back(item);
            if (const ItemDef* def = FindItem(item.Name)) ReadItem(item, *def);
            pos += size;
        }
    }

    // The value is the contents of the item's first data atom. Only its first bytes are
    // read, so a large item costs no more than a small one.
    void ReadItem(const TIlstItem& item, const ItemDef& def) {
        std::string value;
        uint64_t len = 0;
        uint8_t h[16] = {};
        // The 24 bytes are the item's 8-byte header plus the data atom's 16-byte header (size,
        // name, type and locale).
        if (item.Size >= 24 && src_.ReadAt(item.Offset + 8, h, 16) == 16 && ToFourCC(h + 4) == kData) {
            const uint64_t dataSize = ReadU32BE(h, 0);
            // A data atom smaller than its header or larger than the item leaves the value empty
            // with length 0.
            if (dataSize >= 16 && dataSize <= item.Size - 8) {
                // A few bytes past the capacity show where the last whole character ends.
                len = dataSize - 16;
                // At most kTextCapacity + 3 bytes are read, and the second resize drops whatever
                // the source did not deliver.
                value.resize(static_cast<std::size_t>(std::min<uint64_t>(len, kTextCapacity + 3)));
                value.resize(src_.ReadAt(item.Offset + 24, value.data(), value.size()));
            }
        }
        if (len == 1 && value.size() == 1 && value[0] == '\0') value.clear();  // a lone zero byte is empty
        bool cut = false;
        // Only text kinds are cut and flagged. Numbers are decoded from the raw bytes in Apply.
        if (def.kind == ItemKind::Text) value = HandedOutText(value, len, cut);
        Apply(def, value, cut);
    }

    // A later item of the same name overwrites an earlier one.
    void Apply(const ItemDef& def, const std::string& v, bool cut) {
        TMP4TagValues& t = info_.Tag;
        switch (def.kind) {
            case ItemKind::Text:
                t.*def.text = v;
                if (def.field != Field::None) {
                    const uint32_t bit = 1u << int(def.field);
                    // The cut bit follows the last item of the field that was read, whether that
                    // sets or clears it.
                    t.Cut = cut ? t.Cut | bit : t.Cut & ~bit;
                }
                break;
            case ItemKind::Genre:
                // The low byte of the 16-bit number, as the list has fewer than 256 names.
                t.GenreNumber = int32_t(ByteAt(v, 1));
                t.GenreName = LookupGenreName(t.GenreNumber).substr(0, 32);
                break;
            case ItemKind::Pair:
                // For example, bytes 00 00 00 03 00 0C give number 3 and total 12.
                t.*def.number = int32_t(U16At(v, 2));
                t.*def.total = int32_t(U16At(v, 4));
                break;
            case ItemKind::Number16:
                t.*def.number = int32_t(U16At(v, 0));
                break;
            case ItemKind::Byte:
                t.*def.number = int32_t(ByteAt(v, 0));
                break;
        }
    }

    // This is null outside any track, so atoms outside a track record no per-track facts.
    TrackFacts* Track() { return track_ >= 0 ? &tracks_[std::size_t(track_)] : nullptr; }

    void ReadHandler(const TAtom& a) {
        uint8_t b[12] = {};
        // The current track is marked as sound when its handler type, which follows version, flags
        // and four predefined bytes, is soun.
        if (a.Size - a.HeaderSize >= 12 && src_.ReadAt(a.ContentOffset(), b, 12) == 12 &&
            ToFourCC(b + 8) == MakeFourCC("soun") && Track())
            Track()->sound = true;
    }

    void ReadMediaHeader(const TAtom& a) {
        uint8_t b[32] = {};
        // Up to 32 bytes are read. The buffer starts zeroed, so a short atom yields scale 0 and
        // therefore duration 0.
        src_.ReadAt(a.ContentOffset(), b, static_cast<std::size_t>(std::min<uint64_t>(32, a.Size - a.HeaderSize)));
        uint64_t scale, duration;
        // Version 1 has 64-bit creation and modification times, which moves the timescale to
        // offset 20 and widens the duration. Version 0 puts them at offsets 12 and 16.
        if (b[0] == 1) {
            scale = ReadU32BE(b, 20);
            duration = ReadU64BE(b, 24);
        } else {
            scale = ReadU32BE(b, 12);
            duration = ReadU32BE(b, 16);
        }
        // For example, scale 44100 and duration 441000 give 10.0 seconds. Each mdhd overwrites the
        // file's duration, so the last one stands unless a sound track is chosen later.
        info_.Tag.Duration = scale ? static_cast<double>(duration) / static_cast<double>(scale) : 0.0;
        if (Track()) Track()->duration = info_.Tag.Duration;
    }

    void ReadSampleDescriptions(const TAtom& a) {
        std::vector<uint8_t> s(
            static_cast<std::size_t>(std::min<uint64_t>(a.Size - a.HeaderSize, kMaxSampleDescription)));
        s.resize(src_.ReadAt(a.ContentOffset(), s.data(), s.size()));
        // Fewer than 8 bytes cannot hold the version, flags and entry count.
        if (s.size() < 8) return;
        const uint32_t count = ReadU32BE(s.data(), 4);
        std::size_t pos = 8;
        // An entry past the bytes read, or one with an invalid size, ends the scan.
        for (uint32_t i = 0; i < count && pos + 16 <= s.size(); ++i) {
            const uint32_t size = ReadU32BE(s.data(), pos);
            if (size < 16 || size > s.size() - pos) break;
            // The body follows the 16-byte entry header: size, format, six reserved bytes and the
            // data reference index.
            const uint8_t* body = s.data() + pos + 16;
            const std::size_t bodyLen = size - 16;
            if (bodyLen >= 18 && body[4] == 0) {
                // Channels come from body bytes 8–9 and the rate from bytes 16–17, so AC 44 gives
                // 44100. Each qualifying entry overwrites the one before it.
                info_.Tag.Channels = int32_t(body[8] << 8 | body[9]);
                info_.Tag.SampleRate = int32_t(body[16] << 8 | body[17]);
                const FourCC format = ToFourCC(s.data() + pos + 4);
                info_.Tag.Codec = format == MakeFourCC("mp4a") ? std::string("AAC") : std::string(format.data(), 4);
                if (TrackFacts* t = Track()) {
                    t->described = true;
                    t->channels = info_.Tag.Channels;
                    t->sampleRate = info_.Tag.SampleRate;
                    t->codec = info_.Tag.Codec;
                }
            }
            pos += size;
        }
    }

    void NoteChunkOffsets(const TAtom& a) {
        uint8_t h[8] = {};
        const uint64_t content = a.Size - a.HeaderSize;
        if (content < 8 || src_.ReadAt(a.ContentOffset(), h, 8) != 8)
            return Damage("MP4: truncated chunk offset table");
        const uint64_t entry = a.Name == MakeFourCC("co64") ? 8 : 4;
        // Entries are 4 bytes in stco and 8 in co64, after 8 bytes of version, flags and count.
        // For example, 1000 stco entries need 4000 bytes. The 64-bit product cannot overflow.
        if (uint64_t(ReadU32BE(h, 4)) * entry > content - 8) return Damage("MP4: chunk offset table too short");
        info_.ChunkOffsetTables.push_back(a);
    }

    void NoteFragmentHeader(const TAtom& a) {
        uint8_t h[4] = {};
        const uint64_t content = a.Size - a.HeaderSize;
        if (content < 8 || src_.ReadAt(a.ContentOffset(), h, 4) != 4) return Damage("MP4: truncated fragment header");
        // With flag bit 0 set, the header also carries an 8-byte base offset and needs 16 content
        // bytes.
        if ((h[3] & 1) && content < 16) return Damage("MP4: truncated fragment header");
        info_.FragmentHeaders.push_back(a);
    }

    void NoteFragmentIndex(const TAtom& a) {
        uint8_t h[16] = {};
        const uint64_t content = a.Size - a.HeaderSize;
        if (content < 16 || src_.ReadAt(a.ContentOffset(), h, 16) != 16) return Damage("MP4: truncated fragment index");
        const uint32_t lengths = ReadU32BE(h, 8);
        // Each entry holds a time and a moof offset (8 bytes each in version 1, 4 otherwise), plus
        // three fields of one to four bytes sized by the 2-bit codes. For example, version 0 with
        // all codes 0 gives 8 + 3 = 11 bytes.
        const uint64_t entry = (h[0] == 1 ? 16 : 8) + ((lengths >> 4) & 3) + ((lengths >> 2) & 3) + (lengths & 3) + 3;
        if (uint64_t(ReadU32BE(h, 12)) * entry > content - 16) return Damage("MP4: fragment index too short");
        info_.FragmentIndexes.push_back(a);
    }

    void Damage(const char* what) {
        // Only the first problem's text is kept. Later problems leave the flag set but do not
        // replace the text.
        if (!info_.Damaged) info_.Problem = what;
        info_.Damaged = true;
    }

private:
    ByteSource& src_;
    TFileInfo& info_;
    // Facts per track, in file order. track_ is the index of the track being walked, or -1 outside
    // any track.
    std::vector<TrackFacts> tracks_;
    int track_ = -1;
};

}  // namespace

bool WalkFile(ByteSource& source, TFileInfo& info) {
    // Resetting first means nothing from an earlier walk carries into this one.
    info = TFileInfo{};
    info.FileSize = source.Size();
    // A music file has a few dozen atoms: room for them up front spares the list its
    // regrowth on every read.
    info.Atoms.reserve(64);
    Walker walker(source, info);
    // The top level starts at depth 1, which is where ReadHeader tolerates short trailing bytes
    // without inspecting them.
    walker.Walk(0, info.FileSize, 1, Kind::Top);
    walker.ChooseStreamProperties();
    // The genre the field shows: a genre text wins over a list number.
    TMP4TagValues& t = info.Tag;
    const uint32_t genreBit = 1u << int(Field::Genre);
    if (!t.GenreText.empty()) {
        t.Genre = t.GenreText;
    } else {
        // A number outside 1..kGenreChoiceCount shows as empty. A list name is never cut, so the
        // cut bit is cleared. When a genre text is shown instead, its own cut bit from the read
        // stays.
        t.Genre = t.GenreNumber >= 1 && t.GenreNumber <= kGenreChoiceCount ? Mp4GenreTable[t.GenreNumber - 1] : "";
        t.Cut &= ~genreBit;
    }
    // Damage alone does not fail the walk. Only a failure reported by the source does.
    return !source.Failed();
}

bool TMP4Tag::ReadFrom(ByteSource& source) {
    TFileInfo info;
    const bool ok = WalkFile(source, info);
    // Values are copied even when the walk failed, so the caller gets what was read before the
    // failure.
    Values = info.Tag;
    return ok;
}

}  // namespace sorv::mp4
