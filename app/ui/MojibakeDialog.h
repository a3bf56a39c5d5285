#pragma once
// The mojibake repair's preview: one row per value found (file, field, the text now, the
// repaired text), each with a check box; "適用" stores the ticked ones.
#include <QDialog>
#include <vector>

#include "editor/MojibakeRepair.h"

class QTableWidget;

namespace sorv {

class MainWindowLogic;
class TTrackDataList;

class TfrmMojibake : public QDialog {
public:
    TfrmMojibake(std::vector<MojibakeFix> fixes, const TTrackDataList& tracks, QWidget* parent = nullptr);
    // The fixes whose rows are ticked.
    std::vector<MojibakeFix> Ticked() const;
    QTableWidget* Table() const { return table_; }

private:
    std::vector<MojibakeFix> fixes_;
    QTableWidget* table_ = nullptr;
};

// The タグ menu's command: finds mojibake in the tracks of `rows` (every track when none is
// selected), shows the preview, and applies the ticked repairs (the tracks are marked
// modified; a track whose charset cannot hold a repair is asked about first).
void RunMojibakeRepair(QWidget* parent, MainWindowLogic& logic, const std::vector<int>& rows);

}  // namespace sorv
