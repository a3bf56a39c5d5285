// The window benchmarks' music: copies of one short M4A file made with ffmpeg.
#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <cstdio>

namespace sorv::bench {

// Makes `seed` (one second of silence, AAC, tagged with `tags` such as "title=Title") and
// copies it into `folder` as 00000.m4a, 00001.m4a, ... False (with a line on stderr) when
// ffmpeg fails.
inline bool FillWithCopies(const QString& folder, int count, const QString& seed, const QStringList& tags) {
    QDir().mkpath(folder);
    QStringList args{"-v", "error", "-y", "-f", "lavfi", "-i", "anullsrc=r=44100:cl=stereo", "-t", "1", "-c:a", "aac"};
    for (const QString& tag : tags) args << QStringLiteral("-metadata") << tag;
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), args << seed);
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0) {
        std::fprintf(stderr, "bench: ffmpeg failed\n");
        return false;
    }
    for (int i = 0; i < count; ++i)
        QFile::copy(seed, folder + QStringLiteral("/%1.m4a").arg(i, 5, 10, QLatin1Char('0')));
    return true;
}

}  // namespace sorv::bench
