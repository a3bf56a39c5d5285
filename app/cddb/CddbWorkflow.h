#pragma once
// What the two CDDB workflows (album lookup, album submission) ask of the window that
// runs them, and the text conversions they share. Widget-free: the main window, the
// command line and the tests each give their own window.
#include <QString>
#include <string>

namespace sorv {

class ICddbWindow {
public:
    virtual ~ICddbWindow() = default;
    // The status line; shown at once (an empty text brings back the default text).
    virtual void ShowStatus(const QString& text) = 0;
    // The window's modified mark.
    virtual void SetModified() = 0;
    // Both grids again from the track list.
    virtual void RefreshGrid() = 0;
};

// Entry texts are held in the 8-bit code page (932).
QString CddbText(const std::string& ansi);
std::string CddbAnsi(const QString& text);

}  // namespace sorv
