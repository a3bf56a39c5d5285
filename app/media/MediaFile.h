#pragma once
// TMediaFile: one media file played for preview, through a command-string device under
// the alias "finch". Positions and lengths are milliseconds.
//
// Closed (Opened false), open and stopped, or open and playing. Open needs a closed
// alias: close before opening another file.
#include <QString>
#include <memory>

#include "media/MciDevice.h"

namespace sorv {

class TMediaFile {
public:
    // The device defaults to the libmpv player.
    explicit TMediaFile(std::unique_ptr<IMciDevice> device = nullptr);
    ~TMediaFile();
    TMediaFile(const TMediaFile&) = delete;
    TMediaFile& operator=(const TMediaFile&) = delete;

    static constexpr const char* kAlias = "finch";

    const QString& FileName() const { return fileName_; }
    // Stores the name; with AutoPlay also closes, opens and plays.
    void SetFileName(const QString& fileName);
    bool AutoPlay() const { return autoPlay_; }
    // Turning AutoPlay on plays.
    void SetAutoPlay(bool autoPlay);
    // The last open succeeded and nothing closed it since.
    bool Opened() const { return opened_; }
    // Audio CDs do not appear as files here; a CD track is never open.
    int CdTrack() const { return 0; }

    // False when FileName names no existing file (Opened then stays as it was), when it
    // is an audio-CD track file (".cda"), or when the device cannot open it.
    bool Open();
    bool Close();
    bool Play();
    // Playback can be resumed from the same position with Play.
    bool Stop();
    bool IsPlaying() const { return playing_; }
    // The device's answer read as a decimal number; 0 when it is none (or nothing is open).
    int Position();
    int Length();
    // Moves to `position` and stops there; the result is not checked.
    void Seek(int position);

private:
    int Send(const QString& command, QString* reply = nullptr);
    int StatusNumber(const char* item);

    std::unique_ptr<IMciDevice> device_;
    QString fileName_;
    bool autoPlay_ = true;
    bool opened_ = false;
    bool playing_ = false;
};

}  // namespace sorv
