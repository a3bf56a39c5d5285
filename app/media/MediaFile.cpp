/*
 * Turns calls on a preview file into text commands for one command-string device, always under the
 * fixed alias kAlias, and keeps opened_ and playing_ from the result codes the device returns.
 * Open must come before Play, Stop, Seek or the status reads. With AutoPlay on, setting a file
 * name closes, opens and plays in that order.
 */
#include "media/MediaFile.h"

#include <QFileInfo>

namespace sorv {

TMediaFile::TMediaFile(std::unique_ptr<IMciDevice> device) : device_(std::move(device)) {
    // A null device is replaced by the libmpv one, so device_ is never null afterwards and Send
    // can use it without a check.
    if (!device_) device_ = std::make_unique<TMpvDevice>();
}

TMediaFile::~TMediaFile() {
    // Only an opened file gets a "close" on destruction.
    if (opened_) Close();
}

int TMediaFile::Send(const QString& command, QString* reply) {
    return device_->SendString(command, reply);
}

void TMediaFile::SetFileName(const QString& fileName) {
    fileName_ = fileName;
    if (autoPlay_) {
        // The close comes first because the device refuses to open an alias that is still open
        // (kMciAliasInUse). It is also sent when nothing is open, and its result is ignored.
        Close();
        Open();
        Play();
    }
}

void TMediaFile::SetAutoPlay(bool autoPlay) {
    autoPlay_ = autoPlay;
    if (autoPlay_) Play();
}

bool TMediaFile::Open() {
    playing_ = false;
    const QFileInfo info(fileName_);
    if (fileName_.isEmpty() || !info.isFile()) return false;
    if (info.suffix().compare(QLatin1String("cda"), Qt::CaseInsensitive) == 0) return false;
    // Example: "open <quoted path> alias finch". opened_ becomes true only when the device answers
    // kMciOk.
    opened_ = Send(QStringLiteral("open ") + MciQuote(fileName_) + QStringLiteral(" alias ") +
                   QLatin1String(kAlias)) == kMciOk;
    return opened_;
}

bool TMediaFile::Close() {
    Send(QStringLiteral("close ") + QLatin1String(kAlias));
    playing_ = false;
    opened_ = false;
    return true;
}

bool TMediaFile::Play() {
    playing_ = Send(QStringLiteral("play ") + QLatin1String(kAlias)) == kMciOk;
    return playing_;
}

bool TMediaFile::Stop() {
    Send(QStringLiteral("stop ") + QLatin1String(kAlias));
    playing_ = false;
    return true;
}

int TMediaFile::StatusNumber(const char* item) {
    QString reply;
    if (Send(QStringLiteral("status ") + QLatin1String(kAlias) + u' ' + QLatin1String(item), &reply) != kMciOk)
        return 0;
    bool ok = false;
    // A reply such as " 5000\n" trims to 5000. Text that is not a number gives 0, as a failed
    // command does.
    const int value = reply.trimmed().toInt(&ok);
    return ok ? value : 0;
}

int TMediaFile::Position() {
    return StatusNumber("position");
}

int TMediaFile::Length() {
    return StatusNumber("length");
}

void TMediaFile::Seek(int position) {
    // Seek(1500) sends "seek finch to 1500".
    Send(QStringLiteral("seek ") + QLatin1String(kAlias) + QStringLiteral(" to ") + QString::number(position));
}

}  // namespace sorv
