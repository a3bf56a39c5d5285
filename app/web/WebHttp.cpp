#include "web/WebHttp.h"

#include <QByteArray>
#include <algorithm>
#include <chrono>
#include <climits>
#include <mutex>

#include "platform/HttpClient.h"
#include "platform/MessageService.h"

namespace sorv {

namespace {

std::mutex& LimitsMutex() {
    static std::mutex m;
    return m;
}
HttpLimits& Limits() {
    static HttpLimits limits;
    return limits;
}

[[noreturn]] void Raise(const char* message) {
    throw WebError(QString::fromUtf8(message));
}

// Every request waits under the same rules: silence or the time limit asks whether to
// keep waiting.
http::Options BaseOptions(const HttpLimits& limits, const std::string& agent, int deadlineMs) {
    http::Options o;
    o.userAgent = agent;
    o.connectTimeoutMs = limits.connectTimeoutMs;
    o.stallTimeoutMs = limits.receiveTimeoutMs;
    o.deadlineMs = deadlineMs;
    o.onStall = [] { return AskKeepWaitingForServer(); };
    return o;
}

// A request given up on: past its time limit, or silent where it stopped.
[[noreturn]] void RaiseGivenUp(const http::Response& r, const char* silentMessage) {
    throw WebError(QString::fromUtf8(r.overdue ? kHttpReadTimeout : silentMessage), true);
}

// A GET that failed or did not finish: before any reply the URL could not be opened,
// afterwards the read broke off.
[[noreturn]] void RaiseGetFailure(const http::Response& r) {
    const char* message = r.status > 0 ? kHttpReadError : kHttpOpenUrlError;
    if (r.outcome == http::Outcome::Stalled) RaiseGivenUp(r, message);
    Raise(message);
}

// HEAD with the given time limit; `extended` tells whether the user chose to wait longer.
int ContentLength(const std::string& url, const std::string& agent, int deadlineMs, bool* extended) {
    http::Options o = BaseOptions(CurrentHttpLimits(), agent, deadlineMs);
    if (extended) {
        o.onStall = [extended] {
            const bool wait = AskKeepWaitingForServer();
            *extended = *extended || wait;
            return wait;
        };
    }
    const http::Response r = http::Head(url, o);
    if (r.outcome == http::Outcome::Stalled) RaiseGivenUp(r, kHttpSendError);
    if (!r.Ok()) Raise(kHttpSendError);
    if (!r.contentLengthText) Raise(kHttpQueryInfoError);
    bool ok = false;
    const int value = QByteArray::fromStdString(*r.contentLengthText).toInt(&ok, 10);
    return ok ? value : 0;
}

int ClampToInt(int64_t value) {
    return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

}  // namespace

HttpLimits CurrentHttpLimits() {
    std::lock_guard lock(LimitsMutex());
    return Limits();
}

HttpLimits SetHttpLimits(const HttpLimits& limits) {
    std::lock_guard lock(LimitsMutex());
    const HttpLimits old = Limits();
    Limits() = limits;
    return old;
}

std::string HttpGetText(const std::string& url, const std::string& agent) {
    const HttpLimits limits = CurrentHttpLimits();
    http::Options o = BaseOptions(limits, agent, limits.textTimeoutMs);
    o.noCache = true;
    o.maxBodyBytes = limits.maxTextBytes + 1;
    http::Response r = http::Get(url, o);
    if (!r.Ok()) RaiseGetFailure(r);
    if (r.truncated || r.body.size() > limits.maxTextBytes) Raise(kHttpReadError);
    return std::move(r.body);
}

int64_t HttpDownload(const std::string& url, std::string& stream, const HttpProgress& progress,
                     const std::string& agent) {
    const HttpLimits limits = CurrentHttpLimits();
    // One time limit for the size and the data together, unless the user chose to wait
    // longer for the size: the data then gets a full period of its own.
    const auto start = std::chrono::steady_clock::now();
    bool extended = false;
    int size = 0;
    try {
        size = ContentLength(url, agent, limits.downloadTimeoutMs, &extended);
    } catch (const WebError& e) {
        // A reply without a size (chunked, or a server that ignores HEAD) still downloads.
        if (e.Message() != QString::fromUtf8(kHttpQueryInfoError)) throw;
    }
    if (progress) progress(size, 0);

    int deadlineMs = limits.downloadTimeoutMs;
    if (deadlineMs > 0 && !extended) {
        const auto spent =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        deadlineMs = static_cast<int>(std::max<int64_t>(1, deadlineMs - spent));
    }
    http::Options o = BaseOptions(limits, agent, deadlineMs);
    o.noCache = true;
    o.maxBodyBytes = limits.maxDownloadBytes + 1;
    if (progress) {
        o.onProgress = [&](int64_t, int64_t received) {
            if (received <= static_cast<int64_t>(limits.maxDownloadBytes)) progress(size, ClampToInt(received));
        };
    }
    http::Response r = http::Get(url, o);
    if (!r.Ok()) RaiseGetFailure(r);
    if (r.truncated || r.body.size() > limits.maxDownloadBytes) Raise(kHttpReadError);
    const auto total = static_cast<int64_t>(r.body.size());
    stream.append(r.body);
    if (progress && size <= 0 && total > 0) progress(ClampToInt(total), ClampToInt(total));
    return total;
}

int HttpContentLength(const std::string& url, const std::string& agent) {
    return ContentLength(url, agent, CurrentHttpLimits().textTimeoutMs, nullptr);
}

}  // namespace sorv
