/*
 * Makes test audio by running ffmpeg to write a 440 Hz sine of the given length as 8 kHz mono
 * 16-bit PCM WAV.
 */
#include "MediaFixture.h"

#include <QProcess>
#include <QString>

namespace sorv::test {

bool MakeToneWav(const std::filesystem::path& path, int seconds) {
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-v", "error", "-y", "-f", "lavfi", "-i",
                  QStringLiteral("sine=frequency=440:sample_rate=8000:duration=%1").arg(seconds), "-ac", "1", "-c:a",
                  "pcm_s16le", QString::fromStdString(path.string())});
    // Success requires a normal exit with code 0 within 60 seconds; if ffmpeg cannot start, the
    // wait fails.
    return ffmpeg.waitForFinished(60000) && ffmpeg.exitStatus() == QProcess::NormalExit && ffmpeg.exitCode() == 0;
}

}  // namespace sorv::test
