// Loads N tracks (default 10000) through the test plug-in and prints the time and the
// heap memory per track, then the time to sort them by title.
//
//   bench_tracks [N]
#include <malloc.h>

#include <QDir>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>

#include "core/Session.h"
#include "data/Tracks.h"
#include "host/TagEditorLib.h"
#include "data/TrackCharset.h"

#if defined(__SANITIZE_ADDRESS__)
// Under AddressSanitizer the heap in use is read from the sanitizer's own allocator count, not
// from mallinfo2.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
static size_t HeapInUse() {
    return __sanitizer_get_current_allocated_bytes();
}
#else
static size_t HeapInUse() {
    const struct mallinfo2 m = mallinfo2();
    // Bytes in use in the allocator's arenas plus bytes in blocks it mapped on its own, so large
    // allocations served outside the arenas still count.
    return m.uordblks + m.hblkhd;
}
#endif

int main(int argc, char** argv) {
    // atoi gives 0 for text that is not a number, so such an argument ends the run with exit code
    // 2 below.
    const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
    if (count <= 0) return 2;
    QTemporaryDir dir;
    if (!dir.isValid()) return 1;

    // Twelve values per file, as a music file's usual tags.
    QStringList paths;
    for (int i = 0; i < count; ++i) {
        // The number is padded to five digits: file 42 becomes "track 00042 of the album.tst".
        const QString path = dir.filePath(QStringLiteral("track %1 of the album.tst").arg(i, 5, 10, QChar(u'0')));
        std::ofstream out(path.toStdString(), std::ios::binary);
        // Values vary per file: track cycles 1 to 20, duration 120.5 to 319.5, rating 0 to 4.
        out << "title=Title of song number " << i << "\nartist=Some Artist\nalbum=An Album Name\ntrack=" << (i % 20 + 1)
            << "\nyear=2024\ngenre=Rock\ncomment=A comment that is a little longer than the rest\n"
            << "duration=" << (120 + i % 200) << ".5\nbitrate=256kbps\nrating=" << (i % 5) << "\nmood=1\nlength=3:00\n";
        paths << path;
    }

    sorv::Session session;
    sorv::TTagEditorList& plugins = session.Plugins();
    plugins.LoadPlugins(QStringLiteral(SORVANE_BENCH_PLUGIN_DIR "/*.so"));
    // Exactly one plug-in must load from the folder, or the run stops with exit code 1.
    if (plugins.Count() != 1) {
        std::fprintf(stderr, "bench_tracks: the test plug-in is missing\n");
        return 1;
    }

    // A track's path shares the caller's string, so the heap growth is what a track costs
    // beyond its path.
    const size_t before = HeapInUse();

    sorv::TTrackDataList& list = session.Tracks();
    const auto t0 = std::chrono::steady_clock::now();
    for (const QString& path : paths) {
        sorv::TTrackData& track = list.AddTrack();
        // A nonzero result from any file stops the whole run before anything is printed.
        if (track.LoadFromFile(plugins, path) != 0) {
            std::fprintf(stderr, "bench_tracks: cannot load %s\n", qPrintable(path));
            return 1;
        }
        sorv::DetectTrackCharset(track);
    }
    const auto t1 = std::chrono::steady_clock::now();
    const size_t after = HeapInUse();

    list.SortTracks("title");
    const auto t2 = std::chrono::steady_clock::now();

    // Load time is averaged per track, while the sort is reported as one total for the list.
    const double loadUs = std::chrono::duration<double, std::micro>(t1 - t0).count() / count;
    const double sortMs = std::chrono::duration<double, std::milli>(t2 - t1).count();
    // The average growth per track: 12,000,000 bytes over 10,000 tracks prints 1200.
    const double perTrack = static_cast<double>(after - before) / count;
    std::printf("tracks:                 %d (12 values each)\n", count);
    std::printf("load time per track:    %.1f us (file read through the plug-in, charset detection)\n", loadUs);
    std::printf("heap per track:         %.0f bytes (beyond its path)\n", perTrack);
    std::printf("sort by title:          %.1f ms for all tracks\n", sortMs);

    list.ClearTracks();
    return 0;
}
