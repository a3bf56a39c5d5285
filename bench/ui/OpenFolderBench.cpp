// Times the main window on a folder of many M4A files, through the MP4 plug-in:
//   1. opening the folder until both grids show every file (wall, CPU, peak memory growth),
//   2. RefreshGrid alone for those tracks,
//   3. rewriting every file (the save's three passes through the plug-in),
//   4. for comparison, `sorvane-cli tags FOLDER` reading the same files (wall, CPU), run
//      between 1 and 2.
// Usage: bench_open_folder [count=10000] [folder (or "")] [open]   (QT_QPA_PLATFORM=offscreen or xvfb-run)
// Without a folder a temporary one is filled with copies of one small ffmpeg-made file.
#include <sys/resource.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>

#include "SmallFiles.h"
#include "config/ConfigData.h"
#include "controls/GridEditableView.h"
#include "data/Tracks.h"
#include "host/TagEditorLib.h"
#include "ui/MainWindow.h"

using namespace sorv;

namespace {

// CPU seconds (user + system) of `who` so far.
double CpuSeconds(int who) {
    rusage r{};
    getrusage(who, &r);
    return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) + double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

long PeakKiB() {
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    return r.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
    QTemporaryDir temp;
    QString folder = argc > 2 && argv[2][0] ? QString::fromLocal8Bit(argv[2]) : temp.path() + QStringLiteral("/music");
    // A third argument "open" stops after the folder open (for profiling it alone).
    const bool openOnly = argc > 3 && std::strcmp(argv[3], "open") == 0;
    const QString bin = QCoreApplication::applicationDirPath() + QStringLiteral("/../bin");
    if ((argc <= 2 || !argv[2][0]) &&
        !bench::FillWithCopies(folder, count, temp.path() + QStringLiteral("/seed.m4a"),
                               {"title=Title", "artist=Artist", "album=Album"}))
        return 1;

    Session session(temp.path() + QStringLiteral("/config.ini"));
    const QString empty = temp.path() + QStringLiteral("/empty");
    QDir().mkpath(empty);
    auto window = std::make_unique<TfrmMain>(
        session,
        MainWindowOptions{QCoreApplication::applicationDirPath() + QStringLiteral("/../bin/plugins/*.so"), empty, {}});
    if (!window->FormCreate()) return 1;
    window->show();
    QCoreApplication::processEvents();

    QElapsedTimer timer;
    const long peakBefore = PeakKiB();
    const double cpuBefore = CpuSeconds(RUSAGE_SELF);
    timer.start();
    window->OpenFolder(folder);
    QCoreApplication::processEvents();
    const qint64 openMs = timer.elapsed();
    const double openCpu = CpuSeconds(RUSAGE_SELF) - cpuBefore;
    const long peakGrowth = PeakKiB() - peakBefore;
    const int rows = window->Gev()->RowCount();
    // Rows out of view are made when read: the last one must show its own file.
    const int title = window->Gev()->GevColumns().IndexOfField(QStringLiteral("title"));
    if (rows != count || window->Gev()->Cell(rows - 1, title) != QStringLiteral("Title") ||
        !window->GevHead()->Cell(rows - 1, 1).endsWith(QStringLiteral(".m4a"))) {
        std::fprintf(stderr, "the grids do not show the files (%d rows)\n", rows);
        return 2;
    }
    if (openOnly) {
        std::printf("files %d, rows shown %d, open %lld ms (CPU %.0f ms)\n", count, rows,
                    static_cast<long long>(openMs), openCpu * 1000);
        return rows == count ? 0 : 2;
    }

    // The command line on the same folder, before the rewrite below changes the files and
    // leaves the disk busy writing them back.
    QProcess cli;
    const double childrenBefore = CpuSeconds(RUSAGE_CHILDREN);
    timer.restart();
    cli.start(bin + QStringLiteral("/sorvane-cli"), {QStringLiteral("tags"), folder});
    cli.waitForFinished(600000);
    const qint64 cliMs = timer.elapsed();
    const double cliCpu = CpuSeconds(RUSAGE_CHILDREN) - childrenBefore;
    const qsizetype cliBytes = cli.readAllStandardOutput().size();

    timer.restart();
    window->Logic().RefreshGrid();
    QCoreApplication::processEvents();
    const qint64 refreshMs = timer.elapsed();

    timer.restart();
    window->Logic().RewriteTags();  // "タグの再書き込み": every file renamed if needed and written
    QCoreApplication::processEvents();
    const qint64 rewriteMs = timer.elapsed();

    std::printf("files %d, rows shown %d\n", count, rows);
    std::printf("open folder until shown: %lld ms (CPU %.0f ms)\n", static_cast<long long>(openMs), openCpu * 1000);
    std::printf("peak memory growth:      %ld KiB (%.2f KiB per track)\n", peakGrowth,
                count > 0 ? double(peakGrowth) / count : 0.0);
    std::printf("RefreshGrid alone:       %lld ms\n", static_cast<long long>(refreshMs));
    std::printf("rewrite every file:      %lld ms\n", static_cast<long long>(rewriteMs));
    std::printf("sorvane-cli tags:        %lld ms (CPU %.0f ms, exit %d, %lld bytes out)\n",
                static_cast<long long>(cliMs), cliCpu * 1000, cli.exitCode(), static_cast<long long>(cliBytes));
    std::printf("open / cli:              %.2fx wall, %.2fx CPU\n", cliMs > 0 ? double(openMs) / double(cliMs) : 0.0,
                cliCpu > 0 ? openCpu / cliCpu : 0.0);
    window.reset();
    return rows == count ? 0 : 2;
}
