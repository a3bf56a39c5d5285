// Sorvane tag plug-in SDK: the binary contract between the editor and its tag plug-ins.
//
// A plug-in is a shared library (`*.so` in `plugins/` beside the program) that exports
// the six functions declared at the end of this header with C linkage, and may export
// SetTagInfoEx (below) as well. Everything that
// crosses the boundary is described here; a plug-in needs nothing but this header and
// the C++ standard library.
//
// Layout rules (checked below with static_assert):
//   * TTagInfoRec is 512 bytes: Name[256], Value[256].
//   * TTagFieldRec is Name[256], Caption[256], ValueType, Editable, Visible (int32 at
//     512, 516, 520) and ExtraData (a pointer): 528 bytes on 32-bit targets, 536 bytes
//     on 64-bit targets (ExtraData at 528 after natural alignment).
//   * Counted arrays: element 0 is 8-byte aligned; the int32 element count is stored in
//     the 4 bytes before element 0, the int32 reference count in the 4 bytes before that.
//     Arrays are allocated and freed only by their owner; the receiving side reads the
//     count and writes inside the elements, nothing else.
//   * File names are NUL-terminated UTF-16 (char16_t); a plug-in converts them to UTF-8
//     bytes to open files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <variant>

#if defined(_WIN32) && !defined(_WIN64)
#define TAGEDITOR_CALL __stdcall
#else
#define TAGEDITOR_CALL
#endif

#if defined(_WIN32)
#define TAGEDITOR_EXPORT extern "C" __declspec(dllexport)
#else
#define TAGEDITOR_EXPORT extern "C" __attribute__((visibility("default")))
#endif

// ---------------------------------------------------------------------------
// Value types
// ---------------------------------------------------------------------------

enum TTagValueType : int32_t {
    tvInteger = 0,    // Value bytes 0-3: int32, little-endian
    tvFloat = 1,      // Value bytes 0-7: IEEE 754 double
    tvText = 2,       // NUL-terminated text, at most 255 bytes before the NUL
    tvListIndex = 3,  // as tvInteger: index into the choices of ExtraData
    tvListText = 4,   // as tvText: normally one of the choices of ExtraData
    tvMemo = 5,       // as tvText, edited in a multi-line editor
    tvRefer = 10,     // as tvText, the cell button calls the field's ReferCallback
};

// ---------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------

constexpr std::size_t TagNameSize = 256;
constexpr std::size_t TagValueSize = 256;

struct TTagInfoRec {
    char Name[TagNameSize];
    uint8_t Value[TagValueSize];
};

struct TTagFieldRec {
    char Name[TagNameSize];
    char Caption[TagNameSize];  // 8-bit text in code page 932
    int32_t ValueType;          // TTagValueType
    int32_t Editable;           // 0: read-only; plug-ins write -1 for editable
    int32_t Visible;            // 0: no grid column; plug-ins write -1 for visible
    void* ExtraData;            // tvListIndex/tvListText: TTagListData*; tvRefer: TReferCallback
};

static_assert(sizeof(TTagInfoRec) == 512, "TTagInfoRec must be 512 bytes");
static_assert(offsetof(TTagInfoRec, Value) == 256);
static_assert(offsetof(TTagFieldRec, Caption) == 256);
static_assert(offsetof(TTagFieldRec, ValueType) == 512);
static_assert(offsetof(TTagFieldRec, Editable) == 516);
static_assert(offsetof(TTagFieldRec, Visible) == 520);
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(offsetof(TTagFieldRec, ExtraData) == 524);
static_assert(sizeof(TTagFieldRec) == 528, "TTagFieldRec is 528 bytes on 32-bit targets");
#else
static_assert(offsetof(TTagFieldRec, ExtraData) == 528);
static_assert(sizeof(TTagFieldRec) == 536, "TTagFieldRec is 536 bytes on 64-bit targets");
#endif

// Counted arrays are passed as the address of a variable that holds the address of
// element 0 (or null for an empty array).
using TTagInfo = TTagInfoRec*;
using TTagFieldList = TTagFieldRec*;
using TTagListData = const char**;  // element i: NUL-terminated 8-bit text

// ---------------------------------------------------------------------------
// Counted arrays
// ---------------------------------------------------------------------------

namespace sorv_sdk {

struct ArrayHeader {
    int32_t RefCount;
    int32_t Count;
};
static_assert(sizeof(ArrayHeader) == 8);

inline ArrayHeader* HeaderOf(const void* first) {
    return reinterpret_cast<ArrayHeader*>(const_cast<char*>(static_cast<const char*>(first)) -
                                          sizeof(ArrayHeader));
}

}  // namespace sorv_sdk

// Allocates a counted array of `count` zeroed elements; returns null for count <= 0.
// The 8-byte header sits at the start of the malloc block, so element 0 is at least
// 8-byte aligned.
template <typename T>
inline T* AllocCountedArray(int32_t count) {
    if (count <= 0) return nullptr;
    const std::size_t bytes = sizeof(sorv_sdk::ArrayHeader) + sizeof(T) * static_cast<std::size_t>(count);
    void* block = std::calloc(1, bytes);
    if (!block) return nullptr;
    auto* header = static_cast<sorv_sdk::ArrayHeader*>(block);
    header->RefCount = 1;
    header->Count = count;
    return reinterpret_cast<T*>(static_cast<char*>(block) + sizeof(sorv_sdk::ArrayHeader));
}

// Number of elements of a counted array (0 for null).
inline int32_t CountedArrayLength(const void* first) {
    return first ? sorv_sdk::HeaderOf(first)->Count : 0;
}

// Frees a counted array made by AllocCountedArray (null is fine).
inline void FreeCountedArray(void* first) {
    if (first) std::free(sorv_sdk::HeaderOf(first));
}

// Shrinks the element count of an array in place (never grows it).
inline void TruncateCountedArray(void* first, int32_t count) {
    if (first && count >= 0 && count < sorv_sdk::HeaderOf(first)->Count)
        sorv_sdk::HeaderOf(first)->Count = count;
}

// Builds a counted TTagListData over `count` texts, for the ExtraData of a list field
// (for example over GenreList). The texts are not copied and must outlive the list; free
// the list with FreeCountedArray.
inline TTagListData MakeTagListData(const char* const* items, int32_t count) {
    TTagListData list = AllocCountedArray<const char*>(count);
    for (int32_t i = 0; list && i < count; ++i) list[i] = items[i];
    return list;
}

// ---------------------------------------------------------------------------
// Value access
// ---------------------------------------------------------------------------

// The typed form of a raw Value: unassigned, int32, double or 8-bit text.
using TTagVariant = std::variant<std::monostate, int32_t, double, std::string>;

// Reads a raw Value according to its type code. Unknown codes give std::monostate.
inline TTagVariant ValueToVariant(const uint8_t* value, int32_t valueType) {
    switch (valueType) {
        case tvInteger:
        case tvListIndex: {
            int32_t v;
            std::memcpy(&v, value, sizeof v);
            return v;
        }
        case tvFloat: {
            double d;
            std::memcpy(&d, value, sizeof d);
            return d;
        }
        case tvText:
        case tvListText:
        case tvMemo:
        case tvRefer: {
            const void* nul = std::memchr(value, 0, TagValueSize);
            const std::size_t len = nul ? static_cast<const uint8_t*>(nul) - value : TagValueSize;
            return std::string(reinterpret_cast<const char*>(value), len);
        }
        default:
            return std::monostate{};
    }
}

// Length of a fixed-size text field up to its first NUL (at most `size`).
inline std::size_t FixedTextLength(const char* text, std::size_t size) {
    const void* nul = std::memchr(text, 0, size);
    return nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - text) : size;
}

// Copies text into a fixed-size field, cut to size-1 bytes, NUL-padded.
inline void SetFixedText(char* field, std::size_t size, const char* text, std::size_t len) {
    if (len > size - 1) len = size - 1;
    std::memset(field, 0, size);
    std::memcpy(field, text, len);
}

// ---------------------------------------------------------------------------
// Value flags
// ---------------------------------------------------------------------------

// A record's name is at most 254 bytes, so the last byte of TTagInfoRec::Name is always
// free; it carries flags about the value. The host hands out zeroed arrays, so a plug-in
// that knows nothing of flags reports none, and one that never reads the byte (names end
// at their NUL) is not disturbed by the flags a host sends.
//
// From the plug-in to the host (GetTagInfo):
//   TagFlagTruncated: the file holds a longer text than the Value carries; the Value is
//   its first bytes (cut on a character boundary). A plug-in that sets it must keep the
//   file's whole text when SetTagInfo receives this Value unchanged.
//
// From the host to the plug-in (SetTagInfo, SetTagInfoEx): whether the user edited the
// value since the file was read. The file may have been changed by another program
// since then, so the Value of a field that was not edited may be stale:
//   TagFlagEdited: edited since the read; write this Value.
//   TagFlagUnedited: not edited; keep what the file holds now, whatever Value says.
//   Neither (a host that does not track edits): write every Value that differs from
//   the file, as before these flags existed.
// The host's "charset" record says how the texts it sends are encoded, whatever its flag.
// A host never sends TagFlagTruncated back.
constexpr std::size_t TagMaxNameLength = TagNameSize - 2;
constexpr std::size_t TagFlagsOffset = TagNameSize - 1;
enum : uint8_t {
    TagFlagTruncated = 0x01,
    TagFlagEdited = 0x02,
    TagFlagUnedited = 0x04,
};

inline uint8_t GetTagFlags(const TTagInfoRec& rec) {
    return static_cast<uint8_t>(rec.Name[TagFlagsOffset]);
}
inline void SetTagFlags(TTagInfoRec& rec, uint8_t flags) {
    rec.Name[TagFlagsOffset] = static_cast<char>(flags);
}

// ---------------------------------------------------------------------------
// Host services and callbacks
// ---------------------------------------------------------------------------

using TReferCallback = int32_t(TAGEDITOR_CALL*)(int32_t row, TTagInfoRec* value);
using TRegisterServiceProc = int32_t(TAGEDITOR_CALL*)(const char* name, void* proc);
using TGetServiceProc = void*(TAGEDITOR_CALL*)(const char* name);

// Passed to Initialize; lives as long as the host process.
struct HostServices {
    TRegisterServiceProc RegisterService;  // appends; always returns 0
    TGetServiceProc GetService;            // last registration of exactly that name, or null
};

// One entry of the host's service registry.
struct TService {
    void* Proc;
    std::string Name;
};

// What the host keeps of GetLibInfo's answers for indexes 0..3.
struct TLibInfo {
    std::string Version;
    std::string Description;
    std::string Extensions;
    std::string Author;
};

// ---------------------------------------------------------------------------
// The six exports
// ---------------------------------------------------------------------------

using TInitializeProc = int32_t(TAGEDITOR_CALL*)(const HostServices* services);
using TGetLibInfoProc = int32_t(TAGEDITOR_CALL*)(int32_t index, char* buffer, int32_t maxLength);
using TShowConfigProc = int32_t(TAGEDITOR_CALL*)();
using TGetTagInfoProc = int32_t(TAGEDITOR_CALL*)(const char16_t* fileName, TTagInfo* values, int32_t count);
using TSetTagInfoProc = int32_t(TAGEDITOR_CALL*)(const char16_t* fileName, TTagInfo* values);
using TGetTagFieldInfoProc = int32_t(TAGEDITOR_CALL*)(TTagFieldList* fields, int32_t count);

// An optional seventh export, looked up by the name "SetTagInfoEx": SetTagInfo with a
// context the host fills. A host that finds it calls it instead of SetTagInfo; a plug-in
// without it keeps working with every host, and a host that knows nothing of it calls
// SetTagInfo. Context->Size is the size of the record the host filled: a plug-in reads no
// field that lies beyond it, so the record may grow at its end.
//
// Byte layout (little-endian, 48 bytes on every target):
//   0  uint32 Size        sizeof(TSaveContext) of the host (48 for this layout)
//   4  uint32 Flags       SaveContextFileState: the five fields below are set
//   8  uint64 Device      st_dev of the file the host read (or checked) last
//  16  uint64 Inode       st_ino
//  24  int64  FileSize    st_size in bytes
//  32  int64  ModifiedNs  st_mtim in nanoseconds since 1970-01-01 UTC
//  40  int64  ChangedNs   st_ctim in nanoseconds since 1970-01-01 UTC
// With SaveContextFileState the plug-in writes only if the file it opens (a symbolic
// link followed) still has all five: otherwise it changes nothing and returns
// TagResultChangedMeanwhile. The host uses this to make sure that no field it edited was
// changed by another program since it looked. A plug-in should also hold an exclusive
// flock on the file while it works on it (and check the five again once it has the
// lock), so that two saves of one file never interleave.
enum : uint32_t {
    SaveContextFileState = 0x01,
};
struct TSaveContext {
    uint32_t Size;
    uint32_t Flags;
    uint64_t Device;
    uint64_t Inode;
    int64_t FileSize;
    int64_t ModifiedNs;
    int64_t ChangedNs;
};
static_assert(sizeof(TSaveContext) == 48, "TSaveContext is 48 bytes");
static_assert(offsetof(TSaveContext, Device) == 8);
static_assert(offsetof(TSaveContext, ChangedNs) == 40);
using TSetTagInfoExProc = int32_t(TAGEDITOR_CALL*)(const char16_t* fileName, TTagInfo* values,
                                                   const TSaveContext* context);

// GetLibInfo indexes.
enum : int32_t {
    LibInfoVersion = 0,
    LibInfoDescription = 1,
    LibInfoExtensions = 2,
    LibInfoAuthor = 3,
};

// Result codes shared by the exports and the host's track layer.
enum : int32_t {
    TagResultOk = 0,
    TagResultNotOffered = -1,
    TagResultNoPlugin = -2,
    TagResultFailed = -100,
};

// Why SetTagInfo (or SetTagInfoEx) left the file as it was, for a host that names the
// cause to the user. Optional: every non-zero result is a failed write, and a host that
// knows none of these treats them as TagResultFailed. The file is unchanged after each.
enum : int32_t {
    // The file was changed by someone else while the plug-in worked on it, or it is not
    // the file SetTagInfoEx's context describes (the host reads it again and retries).
    TagResultChangedMeanwhile = -101,
    // A tag of the file could not be read whole; a rewrite would lose what was not read.
    TagResultUnreadableTag = -102,
    // The file holds data a rewrite could not keep as it is (for example ID3v2 frames
    // that are encrypted, compressed without a known method or grouped).
    TagResultUnkeptContent = -103,
    // The file holds two tags of one kind (two ID3v2 tags at its start, for example).
    TagResultDuplicateTags = -104,
    // The audio is cut short or damaged where the tag would go (a WavPack file whose last
    // block is cut): a tag written after it would be read as part of the audio.
    TagResultDamagedAudio = -105,
    // The rewritten file did not read back with the values written; nothing replaced.
    TagResultNotVerified = -106,
    // The disk (or the user's quota) is full.
    TagResultNoSpace = -107,
};

// ---------------------------------------------------------------------------
// Shared choice lists
// ---------------------------------------------------------------------------

// ID3v1 genres with the Winamp extensions, indexes 0..147.
inline constexpr int32_t GenreCount = 148;
inline constexpr const char* GenreList[GenreCount] = {
    "Blues", "Classic Rock", "Country", "Dance", "Disco", "Funk", "Grunge", "Hip-Hop",
    "Jazz", "Metal", "New Age", "Oldies", "Other", "Pop", "R&B", "Rap",
    "Reggae", "Rock", "Techno", "Industrial", "Alternative", "Ska", "Death Metal", "Pranks",
    "Soundtrack", "Euro-Techno", "Ambient", "Trip-Hop", "Vocal", "Jazz+Funk", "Fusion", "Trance",
    "Classical", "Instrumental", "Acid", "House", "Game", "Sound Clip", "Gospel", "Noise",
    "AlternRock", "Bass", "Soul", "Punk", "Space", "Meditative", "Instrumental Pop", "Instrumental Rock",
    "Ethnic", "Gothic", "Darkwave", "Techno-Industrial", "Electronic", "Pop-Folk", "Eurodance", "Dream",
    "Southern Rock", "Comedy", "Cult", "Gangsta", "Top 40", "Christian Rap", "Pop/Funk", "Jungle",
    "Native American", "Cabaret", "New Wave", "Psychadelic", "Rave", "Showtunes", "Trailer", "Lo-Fi",
    "Tribal", "Acid Punk", "Acid Jazz", "Polka", "Retro", "Musical", "Rock & Roll", "Hard Rock",
    // Winamp extensions
    "Folk", "Folk-Rock", "National Folk", "Swing", "Fast Fusion", "Bebob", "Latin", "Revival",
    "Celtic", "Bluegrass", "Avantgarde", "Gothic Rock", "Progressive Rock", "Psychedelic Rock", "Symphonic Rock", "Slow Rock",
    "Big Band", "Chorus", "Easy Listening", "Acoustic", "Humour", "Speech", "Chanson", "Opera",
    "Chamber Music", "Sonata", "Symphony", "Booty Bass", "Primus", "Porn Groove", "Satire", "Slow Jam",
    "Club", "Tango", "Samba", "Folklore", "Ballad", "Power Ballad", "Rhythmic Soul", "Freestyle",
    "Duet", "Punk Rock", "Drum Solo", "A capella", "Euro-House", "Dance Hall", "Goa", "Drum & Bass",
    "Club-House", "Hardcore", "Terror", "Indie", "BritPop", "Negerpunk", "Polsk Punk", "Beat",
    "Christian Gangsta Rap", "Heavy Metal", "Black Metal", "Crossover", "Contemporary Christian", "Christian Rock", "Merengue", "Salsa",
    "Thrash Metal", "Anime", "JPop", "Synthpop",
};

// Values of the host field "charset": how the 8-bit texts of a record are encoded. 0 code
// page 932, 1 UTF-8, 2 the same as 1, 3 Windows-1252 (a host that knows only the first
// three reads 3 as code page 932, so a plug-in reports it only for a file whose 8-bit
// texts are in it).
inline constexpr int32_t CharsetCount = 4;
inline constexpr const char* CharsetList[CharsetCount] = {"Shift-JIS", "UTF-8", "UTF-16", "Windows-1252"};

// ---------------------------------------------------------------------------
// Pictures (optional)
// ---------------------------------------------------------------------------
//
// Three optional exports, looked up by name, let a host list the pictures of a file (a
// front cover, a back cover, ...), read one picture's bytes and have the next save write
// pictures added, replaced or removed. A plug-in without them keeps working with every
// host; a host that knows nothing of them never calls them. A plug-in that exports them
// for a format without pictures answers TagResultNoPictures for such a file.
//
//   int32_t GetPictureList(const char16_t* fileName, TPictureInfo* infos, int32_t capacity)
//       The number of pictures in the file (0 or more), or a negative result code. The
//       first min(count, capacity) of them are described in `infos` (null when capacity
//       is 0), each with Size set to sizeof(TPictureInfo) of the plug-in. Pictures are
//       listed in the order the file holds them.
//   int32_t GetPictureData(const char16_t* fileName, int32_t index, void* buffer,
//                          int64_t capacity, int64_t* size)
//       Sets *size to the byte size of picture `index`; when capacity is at least that, the
//       bytes are copied to `buffer` and the result is TagResultOk, otherwise nothing is
//       copied and the result is TagResultBufferTooSmall (ask with capacity 0 first). The
//       buffer is the host's: no size limit is built into any record.
//   int32_t StagePictures(const char16_t* fileName, const TPictureChange* changes,
//                         int32_t count)
//       Keeps `count` changes for the file (replacing changes staged for it before; count 0
//       drops them). The next SetTagInfo or SetTagInfoEx of that file name writes them in
//       the same safe save as the values, even when no value changed, and drops them once
//       the file is written. The plug-in copies the bytes: the host's buffers may go as
//       soon as the call returns. A picture larger than the plug-in's bound (at least
//       PictureMinBound; this one's is in its documentation) is refused with
//       TagResultPictureTooLarge and nothing is staged.
//
// Example (host side, error handling left out):
//
//   auto list = reinterpret_cast<TGetPictureListProc>(dlsym(library, "GetPictureList"));
//   auto data = reinterpret_cast<TGetPictureDataProc>(dlsym(library, "GetPictureData"));
//   auto stage = reinterpret_cast<TStagePicturesProc>(dlsym(library, "StagePictures"));
//   TPictureInfo infos[16];
//   const int32_t n = list ? list(name, infos, 16) : 0;            // pictures in the file
//   int64_t size = 0;
//   data(name, 0, nullptr, 0, &size);                               // size of the first
//   std::vector<char> bytes(size);
//   data(name, 0, bytes.data(), size, &size);                       // its bytes
//   TPictureChange front{sizeof(TPictureChange), PictureSet, PictureFrontCover, 0,
//                        jpeg.data(), int64_t(jpeg.size()), "image/jpeg", ""};
//   stage(name, &front, 1);                                         // replace the front cover
//   SetTagInfoEx(name, values, &context);                           // writes it with the values

// Picture types, as ID3v2 APIC frames and FLAC PICTURE blocks number them.
enum : int32_t {
    PictureOther = 0,
    PictureFileIcon = 1,
    PictureOtherFileIcon = 2,
    PictureFrontCover = 3,
    PictureBackCover = 4,
    PictureLeaflet = 5,
    PictureMedia = 6,
    PictureLeadArtist = 7,
    PictureArtist = 8,
    PictureConductor = 9,
    PictureBand = 10,
    PictureComposer = 11,
    PictureLyricist = 12,
    PictureRecordingLocation = 13,
    PictureDuringRecording = 14,
    PictureDuringPerformance = 15,
    PictureVideoCapture = 16,
    PictureColouredFish = 17,
    PictureIllustration = 18,
    PictureBandLogo = 19,
    PicturePublisherLogo = 20,
};

// Every plug-in takes pictures of at least this many bytes.
inline constexpr int64_t PictureMinBound = int64_t{16} << 20;

// Result codes of the picture exports (beside TagResultOk, TagResultFailed).
enum : int32_t {
    TagResultNoPictures = -110,       // the file's format holds no pictures
    TagResultBufferTooSmall = -111,   // GetPictureData: *size says how much is needed
    TagResultPictureTooLarge = -112,  // StagePictures: over the plug-in's bound
    TagResultNoSuchPicture = -113,    // an index past the last picture
};

// One picture of a file (344 bytes on every target).
struct TPictureInfo {
    uint32_t Size;           // sizeof(TPictureInfo) of the writer
    int32_t Type;            // a picture type above
    int64_t ByteSize;        // bytes of the picture as stored
    int32_t Width;           // pixels, 0 when the plug-in does not know
    int32_t Height;
    char MimeType[64];       // "image/jpeg", NUL-terminated ASCII ("" when none is stored)
    char Description[256];   // UTF-8, NUL-terminated, cut on a character boundary
};
static_assert(sizeof(TPictureInfo) == 344, "TPictureInfo is 344 bytes");
static_assert(offsetof(TPictureInfo, MimeType) == 24);

enum : int32_t {
    PictureSet = 1,        // add the picture; one of the same Type is replaced
    PictureRemove = 2,     // remove the picture at Index (as GetPictureList counts them)
    PictureRemoveAll = 3,  // remove every picture
};

// One staged change. Changes apply in order; the indexes of PictureRemove are those of the
// list before any change.
struct TPictureChange {
    uint32_t Size;            // sizeof(TPictureChange) of the host
    int32_t Action;           // PictureSet, PictureRemove, PictureRemoveAll
    int32_t Type;             // PictureSet
    int32_t Index;            // PictureRemove
    const void* Data;         // PictureSet: the bytes, DataSize of them
    int64_t DataSize;
    const char* MimeType;     // PictureSet: "image/jpeg" or "image/png"
    const char* Description;  // PictureSet: UTF-8, may be null
};

using TGetPictureListProc = int32_t(TAGEDITOR_CALL*)(const char16_t* fileName, TPictureInfo* infos,
                                                     int32_t capacity);
using TGetPictureDataProc = int32_t(TAGEDITOR_CALL*)(const char16_t* fileName, int32_t index, void* buffer,
                                                     int64_t capacity, int64_t* size);
using TStagePicturesProc = int32_t(TAGEDITOR_CALL*)(const char16_t* fileName, const TPictureChange* changes,
                                                    int32_t count);
