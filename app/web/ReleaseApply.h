#pragma once
// A MusicBrainz release written into the listed tracks: its n-th track's title into the
// n-th track of DiscOrder, the artist (each track's own on compilations), album, year,
// track number and, where the plug-in has the field, the disc number. Texts are Unicode;
// a track's charset that cannot hold one is reported, never filled with "?".
#include <QByteArray>
#include <QString>
#include <vector>

namespace sorv {

struct MbRelease;
class TTrackDataList;

struct TReleaseValue {
    int Track = 0;  // row in the list
    QByteArray Field;
    QString Text;
};

// Every value the release gives, track by track in disc order; only fields the track has.
std::vector<TReleaseValue> ReleaseValues(const MbRelease& release, const TTrackDataList& tracks);

enum class TReleaseProblem { None, CountMismatch, NotInCharset, Overlong };
struct TReleaseCheck {
    TReleaseProblem Problem = TReleaseProblem::None;
    std::vector<TReleaseValue> Values;  // the values at fault (NotInCharset, Overlong)
};
// Whether the release can go into the tracks as it stands: as many tracks as the release's
// medium, every text held by its track's charset and within the 255 bytes of a value.
TReleaseCheck CheckRelease(const MbRelease& release, const TTrackDataList& tracks);

// Writes ReleaseValues into the tracks (marking them modified). Call after CheckRelease
// said None; values it would refuse are written cut or not at all.
void ApplyRelease(const MbRelease& release, TTrackDataList& tracks);

}  // namespace sorv
