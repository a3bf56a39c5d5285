#pragma once
// Start-up and end of the program: module order, splash window, the windows in their
// order, the message loop and the clean-up.
#include <QIcon>
#include <memory>

class QObject;
class QWidget;

namespace sorv {

// Shows the splash window and returns once it is on the screen and painted.
std::unique_ptr<QWidget> ShowSplash();

// Names the application "Sorvane" and gives every window its icon (the start-up calls it
// once the splash is up).
void InitApplication();

// The application icon in all its sizes.
QIcon ApplicationIcon();

// The interface is Japanese whatever the user's locale, so Qt's own texts (dialog
// buttons, the file dialog) are taken from its Japanese catalogue when it is installed.
// Returns whether the catalogue was found.
bool InstallJapaneseQtTexts();

// When a modal window (a dialog, a message box) closes and nothing is active any more, as
// without a window manager, the window it was shown over is made active again, so that
// its keys work without a click. Works on the application while the returned object lives.
std::unique_ptr<QObject> ReturnFocusAfterModalWindows();

// Runs the editor; returns the process exit code.
int RunSorvane(int argc, char** argv);

}  // namespace sorv
