#pragma once
// The panel shown over the window while files are being added ("ファイル追加中..." and
// "キャンセル"): it keeps its place at the centre of the widget it lies on.
#include "controls/Gradation.h"

class QPushButton;

namespace sorv {

class TCancelPanel final : public TGradationBox {
    Q_OBJECT
public:
    explicit TCancelPanel(QWidget* parent);

    QPushButton* Button() const { return btnCancel_; }
    // Centres the panel on its parent.
    void Place();

private:
    QPushButton* btnCancel_ = nullptr;
};

}  // namespace sorv
