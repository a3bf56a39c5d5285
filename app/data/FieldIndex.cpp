/*
 * Maps a plug-in's descriptor names to their positions once, then for each track maps every
 * descriptor position to its first value record, so reads by position replace repeated lookups by
 * name. FieldIndexCache keeps one index per field table pointer and field count.
 */
#include "data/FieldIndex.h"

#include "data/Tracks.h"

namespace sorv {

FieldIndex::FieldIndex(const TTrackData& track) : count_(track.FieldCount()) {
    fields_.reserve(static_cast<size_t>(count_));
    for (int f = 0; f < count_; ++f) {
        const TTagFieldRec& field = track.Field(f);
        fields_.emplace(std::string(field.Name, FixedTextLength(field.Name, TagNameSize)), f);  // the first stays
    }
}

int FieldIndex::Field(QByteArrayView name) const {
    // The transparent hash and equal_to<> let a string_view be looked up without building a
    // std::string.
    const auto it = fields_.find(std::string_view(name.data(), static_cast<size_t>(name.size())));
    return it == fields_.end() ? -1 : it->second;
}

void FieldIndex::Records(const TTrackData& track, std::vector<int>& records) const {
    // Every slot starts at -1, so descriptors without a record read as none.
    records.assign(static_cast<size_t>(count_), -1);
    const TrackValueList& values = track.Values();
    for (int j = 0; j < values.Count(); ++j) {
        const auto it = fields_.find(values.Name(j));
        // The first record of a name is the one a read by name finds.
        if (it != fields_.end() && records[static_cast<size_t>(it->second)] < 0)
            records[static_cast<size_t>(it->second)] = j;
    }
}

const FieldIndex& FieldIndexCache::For(const TTrackData& track) {
    // Tracks with the same table pointer and field count share one index; a different count gives
    // a separate one.
    const std::pair<const void*, int> key{track.PluginFieldTable(), track.FieldCount()};
    auto it = indexes_.find(key);
    if (it == indexes_.end()) it = indexes_.emplace(key, FieldIndex(track)).first;
    return it->second;
}

}  // namespace sorv
