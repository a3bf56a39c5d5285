#include "ui/StartUp.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QLibraryInfo>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QTranslator>
#include <QVBoxLayout>
#include <QWindow>
#include <cstdio>
#include <exception>
#include <memory>

#include "config/ConfigData.h"
#include "core/CommandLine.h"
#include "core/Session.h"
#include "data/Tracks.h"
#include "host/TagEditorLib.h"
#include "platform/AppPaths.h"
#include "platform/MessageService.h"
#include "ui/ConfigDialog.h"
#include "ui/LibConfigDialog.h"
#include "ui/MainWindow.h"
#include "ui/QtMessageService.h"

namespace sorv {

namespace {

// Gives the keys back to the window under a modal window that closes (see
// ReturnFocusAfterModalWindows).
class ModalFocusReturn final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Hide || !watched->isWidgetType()) return false;
        const auto* closed = static_cast<QWidget*>(watched);
        if (!closed->isWindow() || !closed->isModal() || !closed->parentWidget()) return false;
        const QPointer<QWidget> owner = closed->parentWidget()->window();
        // Once the window system has had its say: a window it made active stays so.
        QTimer::singleShot(0, owner, [owner] {
            if (!owner || !owner->isVisible() || QApplication::activeWindow()) return;
            const QWidget* modal = QApplication::activeModalWidget();
            if (modal && modal != owner) return;
            owner->activateWindow();
        });
        return false;
    }
};

}  // namespace

std::unique_ptr<QObject> ReturnFocusAfterModalWindows() {
    auto filter = std::make_unique<ModalFocusReturn>();
    QCoreApplication::instance()->installEventFilter(filter.get());
    return filter;
}

// The splash window: borderless, centred, a picture and "起動中..." below it.
std::unique_ptr<QWidget> ShowSplash() {
    auto splash = std::make_unique<QWidget>(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint);
    splash->setObjectName(QStringLiteral("frmSplash"));
    auto* layout = new QVBoxLayout(splash.get());
    QPixmap picture(220, 90);
    picture.fill(QColor(255, 248, 240));
    {
        QPainter p(&picture);
        p.setPen(QColor(90, 70, 40));
        QFont f = p.font();
        f.setPixelSize(32);
        f.setBold(true);
        p.setFont(f);
        p.drawText(picture.rect(), Qt::AlignCenter, QStringLiteral("Sorvane"));
    }
    auto* image = new QLabel(splash.get());
    image->setPixmap(picture);
    auto* text = new QLabel(QStringLiteral("起動中..."), splash.get());
    text->setAlignment(Qt::AlignCenter);
    layout->addWidget(image);
    layout->addWidget(text);
    splash->adjustSize();
    if (QScreen* screen = QGuiApplication::primaryScreen())
        splash->move(screen->geometry().center() - splash->rect().center());
    splash->show();
    // The window system shows a new window some time after show(); painting before that
    // paints nothing, and the start-up work that follows keeps the event loop from
    // painting later, so the splash stayed a black rectangle. Wait (a bounded time) until
    // it is on the screen, then paint it.
    if (QWindow* window = splash->windowHandle()) {
        QElapsedTimer waited;
        waited.start();
        while (!window->isExposed() && waited.elapsed() < 2000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(5);
        }
    }
    splash->repaint();
    QCoreApplication::processEvents();
    return splash;
}

namespace {

// The windows of features that are not built yet: present, never reachable.
QDialog* MakeShell(QWidget* owner, const char* name, const char* caption) {
    auto* dialog = new QDialog(owner);
    dialog->setObjectName(QString::fromLatin1(name));
    dialog->setWindowTitle(QString::fromUtf8(caption));
    return dialog;
}

}  // namespace

void InitApplication() {
    // Only the name: a display name would make the X11 and Wayland platforms append
    // " — Sorvane" to every window title that does not already end with it, so the
    // modified window would read "Sorvane * — Sorvane" and every message box would
    // carry it behind its caption.
    QApplication::setApplicationName(QStringLiteral("Sorvane"));
    // Ties the windows to the installed desktop entry (Wayland's app id, the task bar's icon).
    QGuiApplication::setDesktopFileName(QStringLiteral("org.example.Sorvane"));
    QApplication::setWindowIcon(ApplicationIcon());
}

QIcon ApplicationIcon() {
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/sorvane-%1.png").arg(size), QSize(size, size));
    return icon;
}

bool InstallJapaneseQtTexts() {
    auto* texts = new QTranslator(QCoreApplication::instance());
    if (!texts->load(QStringLiteral("qtbase_ja"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete texts;
        return false;
    }
    QCoreApplication::installTranslator(texts);
    return true;
}

int RunSorvane(int argc, char** argv) {
    // --help and --version answer without a display.
    QStringList rawArgs;
    for (int i = 1; i < argc; ++i) rawArgs.append(QString::fromLocal8Bit(argv[i]));
    if (WantsTextOnly(rawArgs)) {
        const StartRequest request = ParseCommandLine(rawArgs, QString(), QString(), QString());
        const QString text = request.action == StartRequest::Action::Version ? VersionText() : UsageText();
        std::fputs(text.toLocal8Bit().constData(), stdout);
        return 0;
    }
    {
        // A path that is not there is refused before a display is needed; options wait
        // until Qt has taken its own.
        const StartRequest early = ParseCommandLine(rawArgs, QString(), QString(), QDir::currentPath());
        if (early.action == StartRequest::Action::Error && !early.unknownOption) {
            const QString text = QStringLiteral("sorvane: ") + early.message + QStringLiteral("\n") + UsageText();
            std::fputs(text.toLocal8Bit().constData(), stderr);
            return 2;
        }
    }

    QApplication app(argc, argv);
    InstallJapaneseQtTexts();

    // The session: plug-in host, track data, configuration.
    DefaultFieldList();
    Session session(ConfigFilePath());

    // Qt has taken its own options out of the arguments by now.
    const StartRequest request = ParseCommandLine(QApplication::arguments().mid(1), session.Settings().LastFolder,
                                                  QDir::homePath(), QDir::currentPath());
    if (request.action != StartRequest::Action::Run) {
        const QString text = request.action == StartRequest::Action::Error
                                 ? QStringLiteral("sorvane: ") + request.message + QStringLiteral("\n") + UsageText()
                                 : (request.action == StartRequest::Action::Version ? VersionText() : UsageText());
        std::fputs(text.toLocal8Bit().constData(), request.action == StartRequest::Action::Error ? stderr : stdout);
        return request.action == StartRequest::Action::Error ? 2 : 0;
    }
    MainWindowOptions options;
    options.startFolder = request.folder;
    options.startPaths = request.paths;

    QtMessageService messages;
    SetMessageService(&messages);
    const std::unique_ptr<QObject> focusReturn = ReturnFocusAfterModalWindows();

    std::unique_ptr<TfrmMain> main;
    {
        std::unique_ptr<QWidget> splash;
        try {
            splash = ShowSplash();
            InitApplication();
            main = std::make_unique<TfrmMain>(session, options);
            if (main->FormCreate()) {
                MakeShell(main.get(), "frmSelect", "入力アルバム確認");
                MakeShell(main.get(), "frmRegister", "CDDB登録");
                main->SetConfigDialog(new TfrmConfig(main->ConfigHost(), session));
                MakeShell(main.get(), "frmFileName", "ファイル名の一括変更");
                main->SetLibConfigDialog(new TfrmLibConfig(session.Plugins(), main.get()));
                MakeShell(main.get(), "frmPluralCopy", "複数トラックへのコピー");
            }
        } catch (const std::exception& e) {
            splash.reset();
            Messages().Show(QStringLiteral("起動エラー: ") + QString::fromUtf8(e.what()), QStringLiteral("起動エラー"),
                            MsgIcon::Error, MsgButtons::Ok);
        }
    }

    int code = 0;
    if (main && !main->Terminated()) {
        main->show();
        code = app.exec();
    }
    main.reset();
    session.Tracks().ClearTracks();
    // Program end: the settings are written before the plug-ins are unloaded.
    session.Settings().Save();
    session.Plugins().Clear();
    SetMessageService(nullptr);
    return code;
}

}  // namespace sorv
