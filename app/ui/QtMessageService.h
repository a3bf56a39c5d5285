#pragma once
// The window side of the core's message boxes: a modal QMessageBox owned by the active
// window.
#include "platform/MessageService.h"

namespace sorv {

class QtMessageService final : public IMessageService {
public:
    MsgResult Show(const QString& text, const QString& caption, MsgIcon icon, MsgButtons buttons) override;
};

}  // namespace sorv
