/*
 * Builds shared, read-only FieldTable descriptor lists from name, type and editable triples, for
 * tests that make tracks without a plug-in. MusicFields gives a fixed list with one field per
 * value type, plus an unknown type 7.
 */
#pragma once
// Builds plug-in descriptor lists for tracks made without a plug-in.
#include <cstring>
#include <initializer_list>
#include <memory>

#include "data/Tracks.h"

namespace sorv::test {

struct FieldSpec {
    const char* name;
    int32_t type;
    bool editable = true;
};

inline std::shared_ptr<const FieldTable> MakeFields(std::initializer_list<FieldSpec> specs) {
    auto table = std::make_shared<FieldTable>();
    for (const FieldSpec& s : specs) {
        TTagFieldRec rec;
        // Zeroing first leaves every member the spec does not set, ExtraData included, at zero.
        std::memset(&rec, 0, sizeof rec);
        SetFixedText(rec.Name, TagNameSize, s.name, std::strlen(s.name));
        rec.ValueType = s.type;
        // Editable and Visible use -1 for true and 0 for false.
        rec.Editable = s.editable ? -1 : 0;
        rec.Visible = -1;
        table->push_back(rec);
    }
    return table;
}

// The usual fields of a music file.
inline std::shared_ptr<const FieldTable> MusicFields() {
    return MakeFields({{"title", tvText},
                       {"artist", tvText},
                       {"album", tvText},
                       {"track", tvText},
                       {"genre", tvListText},
                       {"comment", tvMemo},
                       {"lyrics", tvRefer},
                       {"duration", tvFloat, false},
                       {"rating", tvInteger},
                       {"mood", tvListIndex},
                       {"odd", 7}});
}

}  // namespace sorv::test
