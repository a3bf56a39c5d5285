#pragma once
// Reading many fields of many tracks by position: the grid fill and the command line's
// listing read every field of every track, and looking each one up by name scans the
// descriptors and the value records again and again. A FieldIndex holds the names of one
// plug-in's descriptors, made once; per track only its value records are placed.
#include <QByteArrayView>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace sorv {

class TTrackData;

class FieldIndex {
public:
    // The descriptors of `track`; every track its plug-in reads has the same ones.
    explicit FieldIndex(const TTrackData& track);

    // The first descriptor named `name` (as TTrackData::FindField), -1 when none is.
    int Field(QByteArrayView name) const;
    // For the first descriptor of each name, the value record TTrackData::FindValue gives
    // for that name; -1 for the other descriptors and where the track stores none.
    void Records(const TTrackData& track, std::vector<int>& records) const;

private:
    struct NameHash {
        using is_transparent = void;
        size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
    };
    std::unordered_map<std::string, int, NameHash, std::equal_to<>> fields_;
    int count_ = 0;
};

// One FieldIndex per field table, made when a track of it is first seen, so tracks of
// several plug-ins can be mixed. Keep one no longer than the plug-ins stay loaded.
class FieldIndexCache {
public:
    const FieldIndex& For(const TTrackData& track);

private:
    std::map<std::pair<const void*, int>, FieldIndex> indexes_;
};

}  // namespace sorv
