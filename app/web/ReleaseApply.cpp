/*
 * Turns a fetched release into per-track field values, then checks them or stores them.
 * ReleaseValues pairs the i-th release track with the i-th row of DiscOrder and keeps only fields
 * that track already has. CheckRelease and ApplyRelease both start from that same list, so they
 * judge and write the same values. CheckRelease reports a single kind of problem, tested in this
 * order: track count, then charset, then byte length.
 */
#include "web/ReleaseApply.h"

#include "data/FieldText.h"
#include "data/Tracks.h"
#include "text/Charset.h"
#include "web/MusicBrainz.h"

namespace sorv {

std::vector<TReleaseValue> ReleaseValues(const MbRelease& release, const TTrackDataList& tracks) {
    std::vector<TReleaseValue> values;
    const bool compilation = release.IsCompilation();
    const std::vector<int> order = DiscOrder(tracks);
    // The loop stops at the shorter list: with 12 rows and 10 release tracks, only the first ten
    // rows in disc order get values.
    for (size_t i = 0; i < order.size() && i < release.tracks.size(); ++i) {
        const int row = order[i];
        const TTrackData& track = tracks.Item(row);
        const MbTrack& source = release.tracks[i];
        const auto add = [&](const char* field, const QString& text) {
            if (track.FindField(field) >= 0) values.push_back({row, field, text});
        };
        add("title", source.title);
        // On a compilation, a track's own artist wins unless it is empty, and the release artist
        // then also goes into albumartist.
        add("artist", compilation && !source.artist.isEmpty() ? source.artist : release.artist);
        if (compilation) add("albumartist", release.artist);
        add("album", release.title);
        add("year", release.Year());
        // A position of 0 or less falls back to the index plus one, so the third track without a
        // position gets "3".
        add("track", QString::number(source.position > 0 ? source.position : static_cast<int>(i + 1)));
        if (release.discNumber > 0) add("disk", QString::number(release.discNumber));
    }
    return values;
}

TReleaseCheck CheckRelease(const MbRelease& release, const TTrackDataList& tracks) {
    TReleaseCheck check;
    // An empty release, or one whose track count differs from the list, ends here with
    // CountMismatch and no values, before any text is examined.
    if (release.tracks.empty() || static_cast<size_t>(tracks.Count()) != release.tracks.size()) {
        check.Problem = TReleaseProblem::CountMismatch;
        return check;
    }
    std::vector<TReleaseValue> notHeld, overlong;
    for (const TReleaseValue& v : ReleaseValues(release, tracks)) {
        const int charset = tracks.Item(v.Track).GetCharset();
        // A value its charset cannot hold is not measured for length; only held values are encoded
        // and compared with MaxTagTextBytes.
        if (!CharsetHolds(charset, v.Text))
            notHeld.push_back(v);
        else if (TextToTrackBytes(v.Text, charset).size() > MaxTagTextBytes)
            overlong.push_back(v);
    }
    // Charset faults outrank length faults: when both occur, only the charset ones are returned.
    if (!notHeld.empty()) {
        check.Problem = TReleaseProblem::NotInCharset;
        check.Values = std::move(notHeld);
    } else if (!overlong.empty()) {
        check.Problem = TReleaseProblem::Overlong;
        check.Values = std::move(overlong);
    }
    return check;
}

void ApplyRelease(const MbRelease& release, TTrackDataList& tracks) {
    for (const TReleaseValue& v : ReleaseValues(release, tracks)) {
        TTrackData& track = tracks.Item(v.Track);
        // Only the charset test is repeated here; the byte length is not checked.
        if (!CharsetHolds(track.GetCharset(), v.Text)) continue;
        StoreFieldText(track, v.Field, v.Text);
    }
}

}  // namespace sorv
