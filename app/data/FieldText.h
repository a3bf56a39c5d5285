#pragma once
// The one way between a track's stored value and the text a person reads or types, used
// by the grids, the command line and the command logic:
//
// - "filename" is UTF-8 whatever the track's charset; other texts follow the charset;
// - numbers are decimal ("." for fractions);
// - a list index is shown as its decimal index where the reader offers the same list
//   (a list-index column), otherwise as its choice text; a typed choice text is stored
//   as its index (letter case ignored), and a text that is no choice is refused.
#include <TagEditorLibConsts.h>

#include <QByteArrayView>
#include <QString>
#include <QStringList>

namespace sorv {

class TTrackData;

// The choice texts of a descriptor whose ExtraData is a list (tvListIndex, tvListText),
// decoded from code page 932; empty for other descriptors.
QStringList FieldChoices(const TTagFieldRec& field);

// The display text of field `name` of `track` for a reader of value type `readerType`
// (the column's descriptor type; -1 for the track's own type).
QString FieldText(const TTrackData& track, QByteArrayView name, int readerType = -1);
// The column caption of field `name` as the track's plug-in gives it; the name itself when
// the track has no such field or the caption is empty.
QString FieldCaption(const TTrackData& track, QByteArrayView name);
// The same text by position (see FieldIndex): descriptor `field` of the track (-1: none),
// its value record `record` (-1: none), and the track's charset taken once by the caller.
QString FieldTextAt(const TTrackData& track, int field, int record, int charset, int readerType = -1);

enum class StoreResult {
    Stored,
    NoField,       // the track has no descriptor of that name
    ReferField,    // tvRefer: changed only through its plug-in's callback
    ReadOnly,      // the descriptor is not editable (strict only)
    NotANumber,    // a number field and a text that does not read as one (strict only)
    NotAChoice,    // a list-index field and a text that is neither a choice nor (strict) an index
    NotInCharset,  // the track's charset cannot hold the text (strict only)
};

struct StoreRules {
    // The value type the text was typed for (a column's descriptor); -1: the track's own.
    int writerType = -1;
    // The command line's rules: numbers must read as numbers, read-only fields and texts
    // the charset cannot hold are refused, a list-index field also takes its index.
    bool strict = false;
};

// Stores `text` into field `name` of `track` by the track's descriptor.
StoreResult StoreFieldText(TTrackData& track, QByteArrayView name, const QString& text, const StoreRules& rules = {});

// Whether `text` fits field `name` of `track` whole: a text value holds at most 255 bytes,
// counted in the encoding the track stores it in ("filename": UTF-8). Other values, and
// names the track has no descriptor for, always fit.
bool CellFits(const TTrackData& track, QByteArrayView name, const QString& text);

// Whether `text` survives the round trip through the track's charset (always for UTF-8).
bool CharsetCanHold(int charset, const QString& text);

// Calls the refer callback of field `name` (a tvRefer descriptor with a callback) for the
// track in row `row`: the plug-in changes the record in place, and the track takes it when
// the callback answers 0. Returns whether the track changed.
bool RunReferCallback(TTrackData& track, int row, QByteArrayView name);

}  // namespace sorv
