#pragma once
// Message boxes of the core. Commands ask through IMessageService; the Qt layer shows a
// QMessageBox, tests answer through a scripted double. Texts, captions, icons and
// buttons are the caller's, passed through unchanged.
#include <QString>

namespace sorv {

enum class MsgIcon { None, Information, Warning, Error, Question };

enum class MsgButtons { Ok, OkCancel, YesNo, YesNoCancel, RetryCancel, AbortRetryIgnore };

enum class MsgResult { Ok, Cancel, Yes, No, Retry, Abort, Ignore };

// The caption of the plain error box.
inline const QString kErrorCaption = QStringLiteral("エラー");

class IMessageService {
public:
    virtual ~IMessageService() = default;
    virtual MsgResult Show(const QString& text, const QString& caption, MsgIcon icon, MsgButtons buttons) = 0;
};

// The process-wide message service. Until one is installed, every question is answered
// with the button that changes nothing (Cancel, No or Ok), so headless use never blocks.
IMessageService& Messages();
// Installs a service (not owned); null restores the headless default. Returns the previous one.
IMessageService* SetMessageService(IMessageService* service);

// The question every wait on a server asks when no reply comes in time, or a reply takes
// too long in all: true when the user chose to keep waiting (headless: never).
bool AskKeepWaitingForServer();

}  // namespace sorv
