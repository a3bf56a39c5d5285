#include "media/MciDevice.h"

#include <mpv/client.h>

#include <QElapsedTimer>
#include <cmath>

namespace sorv {

namespace {

// How long a command waits for the player to load a file or finish a seek.
constexpr int kLoadTimeoutMs = 10000;
constexpr int kSeekTimeoutMs = 3000;

// Splits a command into words; a word in double quotes may hold blanks ("" is one quote).
QStringList SplitCommand(const QString& command) {
    QStringList words;
    qsizetype i = 0;
    const qsizetype n = command.size();
    while (i < n) {
        while (i < n && command[i].isSpace()) ++i;
        if (i >= n) break;
        QString word;
        if (command[i] == u'"') {
            ++i;
            while (i < n) {
                if (command[i] == u'"') {
                    if (i + 1 < n && command[i + 1] == u'"') {
                        word += u'"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                word += command[i++];
            }
        } else {
            while (i < n && !command[i].isSpace()) word += command[i++];
        }
        words.append(word);
    }
    return words;
}

}  // namespace

QString MciQuote(const QString& path) {
    QString quoted = path;
    quoted.replace(u'"', QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

struct TMpvDevice::Impl {
    QStringList options;
    mpv_handle* mpv = nullptr;
    QString alias;  // the open alias, empty when nothing is open
    // The place of the last seek until playback goes on: the player reports a place
    // slightly before it while its output is refilled.
    long long seekTarget = -1;

    ~Impl() {
        if (mpv) mpv_terminate_destroy(mpv);
    }

    bool Start() {
        if (mpv) return true;
        mpv = mpv_create();
        if (!mpv) return false;
        // A quiet audio player: no window, no terminal, no user configuration or scripts;
        // a file stays loaded (paused) at its end until it is closed.
        const char* fixed[][2] = {
            {"vo", "null"},          {"vid", "no"},           {"audio-display", "no"}, {"terminal", "no"},
            {"config", "no"},        {"load-scripts", "no"},  {"ytdl", "no"},          {"osc", "no"},
            {"input-default-bindings", "no"}, {"keep-open", "yes"}, {"idle", "yes"},  {"pause", "yes"},
        };
        for (const auto& o : fixed) mpv_set_option_string(mpv, o[0], o[1]);
        // Fall back to no sound rather than failing where no sound device is available.
        if (mpv_set_option_string(mpv, "ao", "pipewire,pulse,alsa,null") < 0)
            mpv_set_option_string(mpv, "ao", "pulse,alsa,null");
        for (const QString& option : options) {
            const qsizetype eq = option.indexOf(u'=');
            if (eq <= 0) continue;
            mpv_set_option_string(mpv, option.left(eq).toUtf8().constData(), option.mid(eq + 1).toUtf8().constData());
        }
        if (mpv_initialize(mpv) < 0) {
            mpv_terminate_destroy(mpv);
            mpv = nullptr;
            return false;
        }
        return true;
    }

    void Drain() {
        while (mpv && mpv_wait_event(mpv, 0)->event_id != MPV_EVENT_NONE) {
        }
    }

    // Waits for `wanted`; false when the file ended (an error) or the time ran out first.
    bool WaitFor(mpv_event_id wanted, int timeoutMs) {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < timeoutMs) {
            const double left = (timeoutMs - waited.elapsed()) / 1000.0;
            mpv_event* e = mpv_wait_event(mpv, left > 0 ? left : 0);
            if (e->event_id == wanted) return true;
            if (e->event_id == MPV_EVENT_SHUTDOWN) return false;
            // The end of a file stopped earlier is news of nothing; any other end is.
            if (e->event_id == MPV_EVENT_END_FILE &&
                static_cast<mpv_event_end_file*>(e->data)->reason != MPV_END_FILE_REASON_STOP)
                return false;
        }
        return false;
    }

    bool Flag(const char* name) {
        int value = 0;
        return mpv_get_property(mpv, name, MPV_FORMAT_FLAG, &value) >= 0 && value != 0;
    }
    long long Milliseconds(const char* name) {
        double seconds = 0;
        if (mpv_get_property(mpv, name, MPV_FORMAT_DOUBLE, &seconds) < 0 || !std::isfinite(seconds) || seconds < 0)
            return 0;
        return std::llround(seconds * 1000.0);
    }

    int Open(const QString& path, const QString& name) {
        if (!alias.isEmpty()) return kMciAliasInUse;
        if (!Start()) return kMciNoDevice;
        Drain();
        mpv_set_property_string(mpv, "pause", "yes");
        const QByteArray file = path.toUtf8();
        const char* cmd[] = {"loadfile", file.constData(), "replace", nullptr};
        if (mpv_command(mpv, cmd) < 0 || !WaitFor(MPV_EVENT_FILE_LOADED, kLoadTimeoutMs)) {
            const char* stop[] = {"stop", nullptr};
            mpv_command(mpv, stop);
            return kMciOpenFailed;
        }
        alias = name;
        seekTarget = -1;
        return kMciOk;
    }

    int Close() {
        const char* stop[] = {"stop", nullptr};
        mpv_command(mpv, stop);
        // The player is idle again once the file has ended.
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < kSeekTimeoutMs) {
            const mpv_event_id id = mpv_wait_event(mpv, 0.1)->event_id;
            if (id == MPV_EVENT_IDLE || id == MPV_EVENT_SHUTDOWN) break;
        }
        Drain();
        alias.clear();
        seekTarget = -1;
        return kMciOk;
    }

    int Seek(long long ms) {
        mpv_set_property_string(mpv, "pause", "yes");
        Drain();
        const QByteArray seconds = QByteArray::number(static_cast<double>(qMax(0LL, ms)) / 1000.0, 'f', 3);
        const char* cmd[] = {"seek", seconds.constData(), "absolute+exact", nullptr};
        if (mpv_command(mpv, cmd) < 0) return kMciOpenFailed;
        WaitFor(MPV_EVENT_PLAYBACK_RESTART, kSeekTimeoutMs);
        const long long length = Milliseconds("duration");
        seekTarget = qBound(0LL, ms, length);
        return kMciOk;
    }
};

TMpvDevice::TMpvDevice(QStringList options) : d_(std::make_unique<Impl>()) {
    d_->options = std::move(options);
}

TMpvDevice::~TMpvDevice() = default;

int TMpvDevice::SendString(const QString& command, QString* reply) {
    if (reply) reply->clear();
    const QStringList w = SplitCommand(command);
    if (w.isEmpty()) return kMciUnknownCommand;
    const QString verb = w[0].toLower();
    if (verb == u"open") {
        if (w.size() != 4 || w[2].toLower() != u"alias" || w[3].isEmpty()) return kMciUnknownCommand;
        return d_->Open(w[1], w[3]);
    }
    if (w.size() < 2) return kMciUnknownCommand;
    if (d_->alias.isEmpty() || w[1] != d_->alias) return kMciNotOpen;
    if (verb == u"close" && w.size() == 2) return d_->Close();
    if (verb == u"play" && w.size() == 2) {
        // Played to its end, a file starts again from its beginning.
        if (d_->Flag("eof-reached") && d_->seekTarget < 0) d_->Seek(0);
        d_->seekTarget = -1;
        return mpv_set_property_string(d_->mpv, "pause", "no") < 0 ? kMciOpenFailed : kMciOk;
    }
    if (verb == u"stop" && w.size() == 2)
        return mpv_set_property_string(d_->mpv, "pause", "yes") < 0 ? kMciOpenFailed : kMciOk;
    if (verb == u"seek" && w.size() == 4 && w[2].toLower() == u"to") {
        bool ok = false;
        const long long ms = w[3].toLongLong(&ok);
        return ok ? d_->Seek(ms) : kMciUnknownCommand;
    }
    if (verb == u"status" && w.size() == 3) {
        const QString item = w[2].toLower();
        long long value = 0;
        if (item == u"length") {
            value = d_->Milliseconds("duration");
        } else if (item == u"position") {
            // At its end a file reports its length, as the end-of-playback test expects.
            value = d_->seekTarget >= 0         ? d_->seekTarget
                    : d_->Flag("eof-reached") ? d_->Milliseconds("duration")
                                              : d_->Milliseconds("time-pos");
        } else {
            return kMciUnknownCommand;
        }
        if (reply) *reply = QString::number(value);
        return kMciOk;
    }
    return kMciUnknownCommand;
}

}  // namespace sorv
