#pragma once
// frmReadings: the preview of automatic readings. It lists, for the tracks it was opened
// on, every sort field a reading is proposed for (track, field, text, what the field
// holds, proposed reading); the user edits readings, leaves rows out, and applies. The
// rows and their apply are the core's (editor/ReadingCommands.h); this only shows them.
#include <QDialog>
#include <functional>
#include <vector>

#include "editor/ReadingCommands.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QTableWidget;

namespace sorv {

class TTrackDataList;

class TfrmReadings : public QDialog {
    Q_OBJECT
public:
    // Called by "適用(&A)" with the rows left checked, their readings as edited.
    using Apply = std::function<StoredReadings(const ReadingPlan& plan)>;

    // The columns of the preview.
    enum Column { colTrack, colField, colText, colCurrent, colReading, kColumnCount };

    // `trackRows`: the rows of the tracks to read, ascending.
    TfrmReadings(ReadingEngine& engine, const TTrackDataList& tracks, std::vector<int> trackRows, Apply apply,
                 QWidget* parent = nullptr);

    // Makes the proposal for the options shown, with progress and a way to cancel on many
    // tracks. NoEngine when MeCab or its dictionary cannot be loaded (the engine's
    // ErrorText() says why).
    ProposeResult Propose();

    QCheckBox* cbHiragana() const { return cbHiragana_; }
    QCheckBox* cbOverwrite() const { return cbOverwrite_; }
    QTableWidget* gdReadings() const { return grid_; }
    QLabel* lblSummary() const { return summary_; }
    QPushButton* btnApply() const { return apply_; }
    QPushButton* btnCancel() const { return cancel_; }

    // The plan as the grid now stands: checked rows only, readings as edited.
    ReadingPlan EditedPlan() const;
    void ApplyClick();

private:
    void Repropose();
    void Fill();
    void UpdateSummary();

    ReadingEngine& engine_;
    const TTrackDataList& tracks_;
    std::vector<int> trackRows_;
    Apply applyFn_;
    ReadingPlan plan_;
    QCheckBox* cbHiragana_;
    QCheckBox* cbOverwrite_;
    QTableWidget* grid_;
    QLabel* summary_;
    QPushButton* apply_;
    QPushButton* cancel_;
};

}  // namespace sorv
