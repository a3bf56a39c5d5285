#pragma once
// frmArtwork: the artwork found for an album in three sizes (tabs "&Small", "&Medium",
// "&Large"), downloaded anew on every tab change, and saved as JPEG beside the track.
#include <QDialog>
#include <QImage>
#include <functional>

#include "web/Artwork.h"

class QFrame;
class QLabel;
class QPushButton;
class QTabBar;

namespace sorv {

class TConfigData;

class TfrmArtwork : public QDialog {
    Q_OBJECT
public:
    explicit TfrmArtwork(ArtworkHost host, QWidget* parent = nullptr);

    ArtworkUrlList ArtworkUrls;
    QString BaseName;  // folder, artist, "-", album

    // Downloads and shows ArtworkUrls[index]; false (and an empty picture) when there is
    // no address or the download or decoding failed. A download the user gave up waiting
    // for throws WebError (the picture is emptied).
    bool LoadArtwork(int index);
    void btnSaveClick();
    // The proposed name for the selected tab: BaseName-<size>.jpg.
    QString ProposedFileName() const;

    // The save dialog: gets the proposed path, returns the chosen one (empty: cancelled).
    // Tests put their own answer here.
    std::function<QString(const QString& proposed)> AskSaveFileName;

    const QImage& Picture() const { return picture_; }

    QTabBar* tcSize = nullptr;
    QFrame* pnlPicture = nullptr;
    QLabel* imgPicture = nullptr;
    QPushButton* btnCancel = nullptr;
    QPushButton* btnSave = nullptr;

private:
    void tcSizeChange(int index);
    QString RunSaveDialog(const QString& proposed);
    void ShowPicture(const QImage& image);

    ArtworkHost host_;
    QImage picture_;
};

// Searches the service for an album's artwork and, when anything is found, shows the
// dialog. Network failures of the search, and a first download given up on, throw
// WebError (the dialog does not open).
// `beforeShow` (tests) sees the dialog before it runs modally.
void FindArtwork(const ArtworkQuery& query, const TConfigData& config, const ArtworkHost& host, QWidget* parent,
                 const std::function<void(TfrmArtwork&)>& beforeShow = {});

}  // namespace sorv
