/*
 * Answers the grid's questions about cells by finding the track behind a row through the shared
 * MainWindowLogic and leaving storage to it. Changed remembers a refused list text in refused_,
 * and a later EditLeft for that same grid, row and field returns the stored text once and then
 * forgets the cell.
 */
#include "editor/CellRules.h"

#include "data/FieldText.h"
#include "data/Tracks.h"
#include "editor/MainWindowLogic.h"
#include "text/Charset.h"

namespace sorv {

namespace {

// A row outside 0..Count()-1, such as -1, gives nullptr, which every caller treats as no track.
const TTrackData* TrackAt(const MainWindowLogic& logic, int row) {
    const TTrackDataList& tracks = logic.Tracks();
    return row >= 0 && row < tracks.Count() ? &tracks.Item(row) : nullptr;
}

}  // namespace

bool CellRules::Fits(int row, const QString& field, const QString& text) const {
    const TTrackData* track = TrackAt(logic_, row);
    return !track || field.isEmpty() || CellFits(*track, field.toUtf8(), text);
}

bool CellRules::CutMark(int row, const QString& field) const {
    const TTrackData* track = TrackAt(logic_, row);
    return track && !field.isEmpty() && track->IsTruncated(field.toUtf8());
}

std::optional<QString> CellRules::Changed(const void* grid, int row, const QString& field, const QString& text,
                                          bool typingChoice) {
    QString writeBack;
    // A true result keeps the typed text in the cell, and so does a missing track or an empty
    // field.
    if (logic_.StoreCellEdit(row, field, text, &writeBack) || !TrackAt(logic_, row) || field.isEmpty())
        return std::nullopt;
    // A list text typed letter by letter is no choice until it is complete: it stays in the
    // editor, and the cell shows the stored value once editing leaves it.
    if (typingChoice) {
        // Only one cell is remembered; a newer refusal replaces the older one.
        refused_ = {grid, row, field};
        return std::nullopt;
    }
    return writeBack;
}

std::optional<QString> CellRules::EditLeft(const void* grid, int row, const QString& field) {
    // The grid is matched by pointer identity only.
    if (refused_.grid != grid || refused_.row != row || refused_.field != field) return std::nullopt;
    // Cleared first, so the stored text comes back at most once, even if the track is gone.
    refused_ = {};
    const TTrackData* track = TrackAt(logic_, row);
    if (!track) return std::nullopt;
    return logic_.CellText(*track, field);
}

CellRules::Refer CellRules::ReferClick(int row, const QString& field) {
    const TTrackData* track = TrackAt(logic_, row);
    if (!track || field.isEmpty()) return {};
    const int f = track->FindField(field.toUtf8());
    if (f < 0) return {};
    const TTagFieldRec& descriptor = track->Field(f);
    if (descriptor.ValueType == tvMemo) {
        // The caption is a fixed byte buffer, cut to its real length within TagNameSize before
        // conversion.
        const QByteArray caption(descriptor.Caption,
                                 static_cast<qsizetype>(FixedTextLength(descriptor.Caption, TagNameSize)));
        return {Refer::Action::EditMemo, AnsiToUtf16(caption), {}};
    }
    Refer refer;
    if (logic_.ReferClick(row, field, &refer.text)) refer.action = Refer::Action::Show;
    return refer;
}

}  // namespace sorv
