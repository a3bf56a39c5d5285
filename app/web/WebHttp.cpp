#include "web/WebHttp.h"

#include <QByteArray>
#include <chrono>
#include <climits>
#include <mutex>

#include "platform/HttpClient.h"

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

http::Options BaseOptions(const HttpLimits& limits, const std::string& agent) {
    http::Options o;
    o.userAgent = agent;
    o.connectTimeoutMs = limits.connectTimeoutMs;
    o.stallTimeoutMs = limits.receiveTimeoutMs;
    return o;
}

// A GET that failed or did not finish: before any reply the URL could not be opened,
// afterwards the read broke off.
[[noreturn]] void RaiseGetFailure(const http::Response& r) {
    Raise(r.status > 0 ? kHttpReadError : kHttpOpenUrlError);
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
    http::Options o = BaseOptions(limits, agent);
    o.noCache = true;
    o.maxBodyBytes = limits.maxTextBytes + 1;
    o.deadlineMs = limits.textTimeoutMs;
    const auto start = std::chrono::steady_clock::now();
    bool overdue = false;
    o.onStall = [&] {
        overdue = std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(limits.textTimeoutMs);
        return false;
    };
    http::Response r = http::Get(url, o);
    if (overdue) Raise(kHttpReadTimeout);
    if (!r.Ok()) RaiseGetFailure(r);
    if (r.truncated || r.body.size() > limits.maxTextBytes) Raise(kHttpReadError);
    return std::move(r.body);
}

int64_t HttpDownload(const std::string& url, std::string& stream, const HttpProgress& progress,
                     const std::string& agent) {
    int size = 0;
    try {
        size = HttpContentLength(url, agent);
    } catch (const WebError& e) {
        // A reply without a size (chunked, or a server that ignores HEAD) still downloads.
        if (e.Message() != QString::fromUtf8(kHttpQueryInfoError)) throw;
    }
    if (progress) progress(size, 0);

    const HttpLimits limits = CurrentHttpLimits();
    http::Options o = BaseOptions(limits, agent);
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
    const http::Response r = http::Head(url, BaseOptions(CurrentHttpLimits(), agent));
    if (!r.Ok()) Raise(kHttpSendError);
    if (!r.contentLengthText) Raise(kHttpQueryInfoError);
    bool ok = false;
    const int value = QByteArray::fromStdString(*r.contentLengthText).toInt(&ok, 10);
    return ok ? value : 0;
}

}  // namespace sorv
