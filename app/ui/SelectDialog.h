#pragma once
// frmSelect: the choice among the entries an album lookup found, with the fields to write
// into the tracks ticked.
#include <QDialog>
#include <vector>

#include "cddb/AlbumLookup.h"

class QComboBox;
class QListWidget;
class QPushButton;
class QTabWidget;
class QWidget;

namespace sorv {

class TfrmSelect : public QDialog, public IAlbumChooser {
    Q_OBJECT
public:
    explicit TfrmSelect(QWidget* parent = nullptr);

    // Reads every match's entry, shows them, applies the chosen one to the tracks and
    // votes (see SelectAlbum in cddb/AlbumLookup.h).
    TSelectResult SelectAlbum(TCDDBComponent& client, const TCDQueryInfoList& matches, TTrackDataList& tracks,
                              ICddbWindow& window, const TVoteHook& vote, TCDInfo& result);

    // IAlbumChooser
    bool ChooseAlbum(const std::vector<TCDInfo>& offered, int& row, TApplyTicks& ticks) override;

    QComboBox* cbList() const { return cbList_; }
    QListWidget* lbInfo() const { return lbInfo_; }
    QListWidget* clList() const { return clList_; }
    QListWidget* cbTracks() const { return cbTracks_; }
    QTabWidget* pcView() const { return pcView_; }
    QWidget* tsDisc() const { return tsDisc_; }
    QPushButton* btnOK() const { return btnOK_; }
    QPushButton* btnCancel() const { return btnCancel_; }

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void cbListChange();
    TApplyTicks Ticks() const;

    std::vector<TCDInfo> entries_;
    QComboBox* cbList_;
    QTabWidget* pcView_;
    QWidget* tsDisc_;
    QListWidget* lbInfo_;
    QListWidget* clList_;
    QListWidget* cbTracks_;
    QPushButton* btnOK_;
    QPushButton* btnCancel_;
};

}  // namespace sorv
