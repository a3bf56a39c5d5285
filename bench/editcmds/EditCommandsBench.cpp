// Times two file commands of the main window on M4A files read through the MP4 plug-in:
//   1. the batch rename of every track: frmFileName's apply (names from the pattern, the
//      pattern stored) with the refresh of both grids that ends it, and the dialog's
//      preview of the same pattern;
//   2. moving files to another folder of the same file system (MoveSelectedFiles).
// Usage: bench_edit_commands [tracks=10000] [moved=1000]   (QT_QPA_PLATFORM=offscreen or xvfb-run)
// A temporary folder is filled with copies of one small ffmpeg-made file.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <ctime>

#include "SmallFiles.h"
#include "controls/GridEditableView.h"
#include "data/FieldText.h"
#include "data/Tracks.h"
#include "editor/RenamePattern.h"
#include "ui/FileNameDialog.h"
#include "ui/MainWindow.h"

using namespace sorv;

namespace {

// Wall time and this thread's CPU time since start(): on a machine shared with other work
// the CPU time shows what the command itself costs.
class Stopwatch {
public:
    void start() {
        wall_.start();
        cpu_ = CpuNs();
    }
    void restart() { start(); }
    qint64 elapsed() const { return wall_.elapsed(); }
    qint64 cpuMs() const { return (CpuNs() - cpu_) / 1000000; }

private:
    static qint64 CpuNs() {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return static_cast<qint64>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
    }
    QElapsedTimer wall_;
    qint64 cpu_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int moved = argc > 2 ? std::atoi(argv[2]) : 1000;
    QTemporaryDir temp;
    const QString folder = temp.path() + QStringLiteral("/music");
    const QString dest = temp.path() + QStringLiteral("/dest");
    QDir().mkpath(dest);
    if (!bench::FillWithCopies(folder, count, temp.path() + QStringLiteral("/seed.m4a"),
                               {"title=Title", "artist=Artist", "album=Album", "track=7"}))
        return 1;

    Session session(temp.path() + QStringLiteral("/config.ini"));
    auto window = std::make_unique<TfrmMain>(
        session, MainWindowOptions{QCoreApplication::applicationDirPath() + QStringLiteral("/plugins/*.so"),
                                   temp.path(), {}});
    if (!window->FormCreate()) return 1;
    window->show();
    QCoreApplication::processEvents();
    window->OpenFolder(folder);
    QCoreApplication::processEvents();
    const int rows = window->Gev()->RowCount();

    // 1. The rename: the dialog as the window makes it, its preview, then its apply.
    Stopwatch timer;
    auto dialog = std::make_unique<TfrmFileName>(
        session.Tracks(), std::vector<int>{},
        [&](const QString& pattern, bool onlySelected) {
            // What the window's apply does: EditCommands::Rename (names, RenamePattern,
            // RefreshGrid, SetModified).
            EditCommands(window->Logic()).Rename(pattern, onlySelected, window->GevHead()->SelectedRows());
        },
        window.get());
    timer.start();
    dialog->SetPattern(QStringLiteral("%a_%n %t"));
    const qint64 previewMs = timer.elapsed(), previewCpu = timer.cpuMs();
    timer.restart();
    dialog->Button1Click();
    QCoreApplication::processEvents();
    const qint64 renameMs = timer.elapsed(), renameCpu = timer.cpuMs();
    // The two halves on their own: the names alone, the refresh alone.
    timer.restart();
    ApplyRenamePattern(session.Tracks(), QStringLiteral("%t %a_%n"), false, {});
    const qint64 namesMs = timer.elapsed(), namesCpu = timer.cpuMs();
    timer.restart();
    window->Logic().RefreshGrid();
    QCoreApplication::processEvents();
    const qint64 refreshMs = timer.elapsed(), refreshCpu = timer.cpuMs();
    dialog->SetPattern(QStringLiteral("%a_%n %t"));
    dialog->Button1Click();
    QCoreApplication::processEvents();
    const bool renamed = FieldText(session.Tracks().Item(rows - 1), "filename") == QStringLiteral("Album_07 Title.m4a") &&
                         window->GevHead()->Cell(rows - 1, 1) == QStringLiteral("Album_07 Title.m4a");

    // 2. Moving the files of the first `moved` rows into another folder of the same file system.
    std::vector<int> first;
    for (int i = 0; i < moved && i < rows; ++i) first.push_back(i);
    window->GevHead()->SetRowsSelected(first, true);
    timer.restart();
    window->MoveSelectedFiles(dest);
    QCoreApplication::processEvents();
    const qint64 moveMs = timer.elapsed(), moveCpu = timer.cpuMs();
    const int inDest = static_cast<int>(QDir(dest).entryList(QDir::Files).size());

    std::printf("tracks %d, rows shown %d (wall time / CPU time of the window's thread)\n", count, rows);
    std::printf("rename preview (%d tracks):               %5lld ms / %5lld ms\n", rows, static_cast<long long>(previewMs),
                static_cast<long long>(previewCpu));
    std::printf("rename apply + grid refresh (%d tracks):  %5lld ms / %5lld ms%s\n", rows,
                static_cast<long long>(renameMs), static_cast<long long>(renameCpu),
                renamed ? "" : "  (names NOT as expected)");
    std::printf("  the names alone:                          %5lld ms / %5lld ms\n", static_cast<long long>(namesMs),
                static_cast<long long>(namesCpu));
    std::printf("  the grid refresh alone:                   %5lld ms / %5lld ms\n", static_cast<long long>(refreshMs),
                static_cast<long long>(refreshCpu));
    std::printf("move %d files (same file system):          %5lld ms / %5lld ms (%d in the target folder)\n",
                static_cast<int>(first.size()), static_cast<long long>(moveMs), static_cast<long long>(moveCpu), inDest);
    std::fflush(stdout);
    window->Logic().SetModified(false);
    dialog.reset();
    window.reset();
    return rows == count && renamed && inDest == static_cast<int>(first.size()) ? 0 : 2;
}
