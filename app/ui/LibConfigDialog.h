#pragma once
// frmLibConfig: the list of loaded plug-ins, from which a plug-in's own settings open.
#include <QDialog>

class QTreeWidget;

namespace sorv {

class TTagEditorList;

class TfrmLibConfig : public QDialog {
    Q_OBJECT
public:
    explicit TfrmLibConfig(const TTagEditorList& plugins, QWidget* parent = nullptr);

    QTreeWidget* lvLib() const { return lvLib_; }
    // Refills the list from PluginList (row index = plug-in index).
    void Refill();
    // "設定(&S)": ShowConfig of the selected row's plug-in; nothing without a selection.
    void btnConfigClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    const TTagEditorList& plugins_;
    QTreeWidget* lvLib_;
};

}  // namespace sorv
