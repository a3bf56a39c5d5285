/*
 * Keeps one process-wide message service pointer and a fallback that answers without showing
 * anything. Messages() gives the installed service or that fallback, SetMessageService swaps the
 * pointer, and AskKeepWaitingForServer asks through whichever is current.
 */
#include "platform/MessageService.h"

namespace sorv {
namespace {

class HeadlessMessages final : public IMessageService {
public:
    // Each button set gets its non-committal answer: Ok alone gives Ok, YesNo gives No,
    // AbortRetryIgnore gives Abort, the rest give Cancel.
    MsgResult Show(const QString&, const QString&, MsgIcon, MsgButtons buttons) override {
        switch (buttons) {
            case MsgButtons::Ok: return MsgResult::Ok;
            case MsgButtons::OkCancel: return MsgResult::Cancel;
            case MsgButtons::YesNo: return MsgResult::No;
            case MsgButtons::YesNoCancel: return MsgResult::Cancel;
            case MsgButtons::RetryCancel: return MsgResult::Cancel;
            case MsgButtons::AbortRetryIgnore: return MsgResult::Abort;
        }
        // Reached only for a value outside the listed enumerators.
        return MsgResult::Cancel;
    }
};

HeadlessMessages g_headless;
IMessageService* g_current = nullptr;

}  // namespace

IMessageService& Messages() { return g_current ? *g_current : g_headless; }

IMessageService* SetMessageService(IMessageService* service) {
    IMessageService* previous = g_current;
    g_current = service;
    return previous;
}

// True only for Yes, so the fallback's No for YesNo gives false.
bool AskKeepWaitingForServer() {
    return Messages().Show(QStringLiteral("サーバーからの応答がありません。続けて待ちますか？"),
                           QStringLiteral("データ受信"), MsgIcon::Warning, MsgButtons::YesNo) == MsgResult::Yes;
}

}  // namespace sorv
