#pragma once
// The address row under the tool bar: "アドレス(&D): ", the editable list of folders typed
// before and the go button. Enter or the button reports the typed text; the label's key
// selects the whole address, as address bars do, so typing replaces it.
#include <QWidget>

class QComboBox;
class QLabel;

namespace sorv {

class TAddressBar final : public QWidget {
    Q_OBJECT
public:
    explicit TAddressBar(QWidget* parent = nullptr);
    ~TAddressBar() override;

    QComboBox* Combo() const { return cbAddress_; }
    // Shows `folder` as the address ("/" ended).
    void ShowFolder(const QString& folder);
    // Adds `text` to the list unless it is there, and selects the address whole.
    void Remember(const QString& text);

signals:
    void Entered(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Enter();

    QLabel* label_ = nullptr;
    QComboBox* cbAddress_ = nullptr;
};

}  // namespace sorv
