// The tag formats served by the plug-in, on TagLib: which file class reads each
// extension, which tags of a file hold each field and in which order they are asked,
// what a file's texts are as Unicode and as the 8-bit form of the track's charset, and
// how an edit is put into every tag that holds the field.
//
// Texts travel here as UTF-8 (`Text`); a text that the file stores as 8-bit bytes
// (ID3v1, ID3v2 Latin-1 frames, RIFF INFO that is not UTF-8) also keeps those bytes
// (`Raw`). The encoding of a file's 8-bit texts with bytes of 0x80 and above is detected
// from all of them together (LegacyText.h): code page 932, Windows-1252, or UTF-8 in
// fields marked Latin-1. A file whose shown texts include such 8-bit texts in code page
// 932 or Windows-1252 hands all its texts out in that charset when it holds every one of
// them; otherwise everything is handed out as UTF-8.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "LegacyText.h"
#include "Pictures.h"

namespace TagLib {
class IOStream;
}

namespace sorv::tagformats {

// The text fields, in the order of TextFieldNames.
enum TextField : int {
    fTitle,
    fArtist,
    fAlbum,
    fAlbumArtist,
    fTrack,
    fYear,
    fGenre,
    fComment,
    fComposer,
    fTitleSort,
    fArtistSort,
    fAlbumSort,
    fAlbumArtistSort,
    fComposerSort,
    kTextFieldCount
};
extern const char* const TextFieldNames[kTextFieldCount];

struct TextValue {
    std::string Text;     // UTF-8, whole
    std::string Raw;      // the 8-bit bytes when Legacy
    bool Legacy = false;  // stored as 8-bit bytes holding 0x80 or above
};

struct FileValues {
    std::array<TextValue, kTextFieldCount> Texts;
    int32_t Disk = 0;
    int32_t Tempo = 0;
    Legacy Eight = Legacy::None;  // the encoding of the file's 8-bit texts
    bool LegacyShown = false;     // a shown text is 8-bit in code page 932 or Windows-1252
    // Stream
    std::string Codec;
    int32_t Bitrate = 0;  // kbit/s
    int32_t SampleRate = 0;
    int32_t Channels = 0;
    double Duration = 0.0;  // seconds
};

// Which TagLib class serves a file.
enum class Kind { None, Mpeg, Flac, Ogg, Opus, Speex, Wav, Aiff, Ape, WavPack, Mpc, TrueAudio, Asf };
// By the file name's extension (case-insensitive); Kind::None when not served.
Kind KindOfPath(const std::string& path);

// What a save changes: for each text field, nothing, a new text, or the same text in
// the other form (8-bit bytes of a legacy charset, or Unicode frames).
struct Edit {
    enum Action { Keep, Set, Reform };
    std::array<Action, kTextFieldCount> Texts{};
    std::array<std::string, kTextFieldCount> NewTexts;  // UTF-8, for Set and Reform
    bool SetDisk = false, SetTempo = false;
    int32_t Disk = 0, Tempo = 0;
    // The form of written 8-bit-capable frames: the track's legacy charset (0 code page
    // 932, 3 Windows-1252), None for Unicode.
    Legacy Form = Legacy::None;
    // The encoding the file's 8-bit texts were read in (for the values of frames kept).
    Legacy Eight = Legacy::None;
    bool Any() const;
};

// One file opened through TagLib on a stream the caller owns.
class TagFile {
public:
    ~TagFile();
    // Null when TagLib does not take the stream for a valid file of that kind.
    static std::unique_ptr<TagFile> Open(TagLib::IOStream* stream, Kind kind);

    FileValues Read() const;
    // Puts the edit into the tags; false when the file cannot hold it.
    bool Apply(const Edit& edit);
    // Writes the changed tags back into the stream: TagResultOk, or the SDK's code for
    // why they cannot be written without loss (a tag not read whole, frames a rewrite
    // cannot keep, two ID3v2 tags, audio cut short where the tag would go), else
    // TagResultFailed.
    int32_t Save();

    // The file's pictures, in the order it holds them; nullopt when its format holds none.
    std::optional<std::vector<common::Picture>> Pictures() const;
    // Puts `pictures` in place of the file's (creating the tag that holds them if need be);
    // Save writes them. False when the format holds none.
    bool SetPictures(const std::vector<common::Picture>& pictures);

    struct Impl;

private:
    explicit TagFile(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// The genre text as shown: a number ("17", "(17)", "(17)Rock") becomes its list name.
std::string GenreDisplay(const std::string& text);

// Installs TagLib's string handlers that keep ID3v1 and RIFF INFO texts as their bytes
// (once per process; also done when the plug-in loads).
void InstallRawStringHandlers();

}  // namespace sorv::tagformats
