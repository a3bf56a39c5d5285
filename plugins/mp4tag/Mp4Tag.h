// The MP4 atom reader and metadata writer of the mp4tag plug-in.
//
// Reading walks the atom tree keeping offsets and lengths only: it descends into an
// allowlist of containers, caps the depth and the number of atoms, handles 64-bit sizes
// (size 1) and atoms that run to the end of their parent (size 0), and reads only atom
// headers plus the contents of the tag list, the media headers and the sample
// descriptions. It never reads the media data.
//
// Writing rebuilds only moov/udta/meta/ilst. Every item and atom the plug-in does not
// manage is carried over byte for byte; chunk offsets are shifted when the movie grows
// or shrinks in front of the media data. The new file is produced on a ByteSink; the
// file-level WriteToFile builds it as a temporary file beside the original and renames
// it over the original only after reading it back.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "Mp4Genres.h"
#include "Mp4Io.h"
#include "Mp4Items.h"
#include "SafeReplace.h"

namespace sorv::mp4 {

// One atom met during the walk.
struct TAtom {
    FourCC Name{};
    uint64_t Size = 0;    // whole atom including its header
    uint64_t Offset = 0;  // of the atom's first byte
    uint32_t HeaderSize = 8;
    int Depth = 0;  // 1 for a top-level atom
    uint64_t End() const { return Offset + Size; }
    uint64_t ContentOffset() const { return Offset + HeaderSize; }
};

// One item of the tag list.
struct TIlstItem {
    FourCC Name{};
    uint64_t Offset = 0;
    uint64_t Size = 0;
};

// The result of one walk.
struct TFileInfo {
    std::vector<TAtom> Atoms;  // depth-first, file order
    TMP4TagValues Tag;
    uint64_t FileSize = 0;

    int MoovCount = 0;
    TAtom Moov;                       // the first top-level moov
    std::vector<TAtom> MoovChildren;  // atoms directly inside it
    bool HasUdta = false;
    TAtom Udta;  // the first udta directly inside moov
    std::vector<TAtom> UdtaChildren;
    bool HasMeta = false;
    TAtom Meta;                  // the first meta inside that udta
    bool MetaIsFull = true;      // has version and flags (QuickTime style has not)
    bool MetaIsForeign = false;  // its handler is not "mdir": its items are not ours
    std::vector<TAtom> MetaChildren;
    bool HasIlst = false;
    TAtom Ilst;
    std::vector<TIlstItem> Items;
    std::vector<TAtom> ChunkOffsetTables;  // stco and co64 inside moov
    bool HasTopFreeAfterMoov = false;
    TAtom TopFreeAfterMoov;   // a free/skip atom directly after the movie
    bool Fragmented = false;  // mvex in the movie or moof at the top level
    // Atoms outside the movie that hold absolute file offsets: track fragment headers
    // (their base data offset) and fragment random access tables (moof offsets); and
    // segment indexes, whose offsets count from their own end.
    std::vector<TAtom> FragmentHeaders;
    std::vector<TAtom> FragmentIndexes;
    std::vector<TAtom> SegmentIndexes;

    // Set when a structure that a writer would have to rewrite is not understood;
    // the reader still returns what it could read.
    bool Damaged = false;
    std::string Problem;
};

// Walks `source` and fills `info`. Returns false only when the source cannot be read.
bool WalkFile(ByteSource& source, TFileInfo& info);

enum class WriteResult {
    Ok,
    NoMovie,
    Damaged,
    Unsupported,
    ReadError,
    WriteError,
    VerifyFailed,
    ChangedMeanwhile,  // not in the state the caller expects, or changed during the write
    NoSpace,
};
const char* Describe(WriteResult r);

// Builds the whole new file on `sink`: everything of `source` except the movie is copied
// unchanged, the movie gets the new tag list. `values` are what the host sent; fields
// whose value equals what the file holds keep their items byte for byte.
WriteResult WriteTags(ByteSource& source, const TFileInfo& info, const TMP4TagValues& values, ByteSink& sink);

// The values a read of the file gives after a successful write of `values` over a file
// holding `old`.
TMP4TagValues ExpectedAfterWrite(const TMP4TagValues& old, const TMP4TagValues& values);
// Whether the fields a write decides are equal.
bool SameEditedFields(const TMP4TagValues& a, const TMP4TagValues& b);

class WalkCache;

class TMP4Tag {
public:
    // `walks`, when given, keeps the walk of a read for a save of the same file that
    // follows, and gives it to that save.
    explicit TMP4Tag(WalkCache* walks = nullptr) : walks_(walks) {}

    TMP4TagValues Values;
    // Bit (1 << Field): that field keeps what the file holds when it is written, whatever
    // Values says (the host did not edit it; the file may have changed since its read).
    uint32_t Kept = 0;
    // Picture changes the write makes to the file's pictures as they are then.
    std::vector<common::PictureChange> PictureChanges;

    // Reads the file at the UTF-8 path. False when it cannot be opened.
    bool ReadFromFile(const std::string& path);
    bool ReadFrom(ByteSource& source);
    // Writes Values (but the Kept fields) into the file through a temporary copy beside it
    // and an atomic rename; with `expected`, only while the file is in that state. On
    // failure the original is unchanged and no temporary file is left.
    WriteResult WriteToFile(const std::string& path, const common::ExpectedState* expected = nullptr);

private:
    WalkCache* walks_;
};

}  // namespace sorv::mp4
