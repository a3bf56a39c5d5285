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

#include "controls/GridEditableView.h"
#include "data/FieldText.h"
#include "data/Tracks.h"
#include "ui/FileNameDialog.h"
#include "ui/MainWindow.h"

using namespace sorv;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int moved = argc > 2 ? std::atoi(argv[2]) : 1000;
    QTemporaryDir temp;
    const QString folder = temp.path() + QStringLiteral("/music");
    const QString dest = temp.path() + QStringLiteral("/dest");
    QDir().mkpath(folder);
    QDir().mkpath(dest);
    const QString seed = temp.path() + QStringLiteral("/seed.m4a");
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-v", "error", "-y", "-f", "lavfi", "-i", "anullsrc=r=44100:cl=stereo", "-t", "1", "-c:a", "aac",
                  "-metadata", "title=Title", "-metadata", "artist=Artist", "-metadata", "album=Album", "-metadata",
                  "track=7", seed});
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0) {
        std::fprintf(stderr, "bench: ffmpeg failed\n");
        return 1;
    }
    for (int i = 0; i < count; ++i)
        QFile::copy(seed, folder + QStringLiteral("/%1.m4a").arg(i, 5, 10, QLatin1Char('0')));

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
    QElapsedTimer timer;
    TfrmFileName dialog(
        session.Tracks(), {},
        [&](const QString& pattern, bool onlySelected) {
            // What the window's apply does: EditCommands::Rename (names, RenamePattern,
            // RefreshGrid, SetModified).
            EditCommands(window->Logic()).Rename(pattern, onlySelected, window->GevHead()->SelectedRows());
        },
        window.get());
    timer.start();
    dialog.SetPattern(QStringLiteral("%a_%n %t"));
    const qint64 previewMs = timer.elapsed();
    timer.restart();
    dialog.Button1Click();
    QCoreApplication::processEvents();
    const qint64 renameMs = timer.elapsed();
    const bool renamed = FieldText(session.Tracks().Item(rows - 1), "filename") == QStringLiteral("Album_07 Title.m4a") &&
                         window->GevHead()->Cell(rows - 1, 1) == QStringLiteral("Album_07 Title.m4a");

    // 2. Moving the files of the first `moved` rows into another folder of the same file system.
    std::vector<int> first;
    for (int i = 0; i < moved && i < rows; ++i) first.push_back(i);
    window->GevHead()->SetRowsSelected(first, true);
    timer.restart();
    window->MoveSelectedFiles(dest);
    QCoreApplication::processEvents();
    const qint64 moveMs = timer.elapsed();
    const int inDest = static_cast<int>(QDir(dest).entryList(QDir::Files).size());

    std::printf("tracks %d, rows shown %d\n", count, rows);
    std::printf("rename preview (%d tracks):            %lld ms\n", rows, static_cast<long long>(previewMs));
    std::printf("rename apply + grid refresh (%d tracks): %lld ms%s\n", rows, static_cast<long long>(renameMs),
                renamed ? "" : "  (names NOT as expected)");
    std::printf("move %d files (same file system):      %lld ms (%d in the target folder)\n",
                static_cast<int>(first.size()), static_cast<long long>(moveMs), inDest);
    window->Logic().SetModified(false);
    window.reset();
    return rows == count && renamed && inDest == static_cast<int>(first.size()) ? 0 : 2;
}
