#pragma once
// The web services' three HTTP requests: a reply body as text, a download into memory
// with progress, and a resource's size from a HEAD request. They block until done and
// throw WebError with a short Japanese message when the request fails; an HTTP error
// status (404, 500, ...) is no failure: its body comes back like any other.
//
// Proxies come from the environment as libcurl reads them; http and https both work.
#include <QString>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

namespace sorv {

class WebError : public std::runtime_error {
public:
    explicit WebError(const QString& message, bool givenUp = false)
        : std::runtime_error(message.toStdString()), message_(message), givenUp_(givenUp) {}
    const QString& Message() const { return message_; }
    // The request was ended because the server kept it waiting and the user chose not to
    // wait on (or, headless, nobody was there to ask).
    bool GivenUp() const { return givenUp_; }

private:
    QString message_;
    bool givenUp_ = false;
};

// The messages the requests throw.
inline constexpr const char* kHttpOpenUrlError = "InternetOpenUrl エラー";
inline constexpr const char* kHttpReadError = "InternetReadFile エラー";
inline constexpr const char* kHttpReadTimeout = "InternetReadFile タイムアウト";
inline constexpr const char* kHttpSendError = "HttpSendRequest エラー";
inline constexpr const char* kHttpQueryInfoError = "HttpQueryInfo エラー";

// Bounds of every request. A text over maxTextBytes or a download over maxDownloadBytes
// fails as a broken read. A text (a list, a vote) may take textTimeoutMs in all and a
// download (its size asked first, then the data) downloadTimeoutMs, however slowly the
// data trickles in. When a request runs past its time, or nothing arrives for
// receiveTimeoutMs, AskKeepWaitingForServer decides: each "yes" gives the request another
// such period, "no" ends it with a WebError that GivenUp() (the time limit:
// kHttpReadTimeout; silence: the message of where it stopped). 0 turns a time off.
struct HttpLimits {
    int connectTimeoutMs = 15000;
    int receiveTimeoutMs = 60000;
    int textTimeoutMs = 30000;
    int downloadTimeoutMs = 120000;
    size_t maxTextBytes = size_t{8} << 20;
    size_t maxDownloadBytes = size_t{32} << 20;
};
HttpLimits CurrentHttpLimits();
// Replaces the bounds for the whole process (tests shorten them); returns the old ones.
HttpLimits SetHttpLimits(const HttpLimits& limits);

// (maximum, position) in bytes; maximum 0 means the size is not known.
using HttpProgress = std::function<void(int maximum, int position)>;

// GET: the reply body as bytes.
std::string HttpGetText(const std::string& url, const std::string& agent);
// GET into `stream` (appended); returns the number of bytes written. The size is asked
// first (as HttpContentLength does, within the download's time); a reply that names none
// downloads all the same with an unknown size (progress maximum 0, then (total, total)
// once it is complete).
int64_t HttpDownload(const std::string& url, std::string& stream, const HttpProgress& progress,
                     const std::string& agent);
// HEAD: the reply's Content-Length, 0 when it is not a number. Scheme, host and port are
// the URL's own. On its own it has the time of a text request.
int HttpContentLength(const std::string& url, const std::string& agent);

}  // namespace sorv
