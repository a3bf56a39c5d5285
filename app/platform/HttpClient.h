#pragma once
// HTTP requests through libcurl: GET a text, download to a file, ask a content length,
// POST a body. Proxies come from the environment as libcurl reads them. Every request can
// be bounded in total time, in the size of its body, and in how long it may go without
// receiving anything (the caller is then asked whether to keep waiting). libcurl is loaded
// on the first request; when it cannot be, each request fails with Response::error saying
// why.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorv::http {

struct Options {
    // Whole request, connection included; 0 means no limit.
    int totalTimeoutMs = 0;
    // Establishing the connection; 0 leaves libcurl's default.
    int connectTimeoutMs = 0;
    // When nothing arrives for this long, onStall is asked: true keeps waiting for another
    // such period, false (or no onStall) ends the request as Stalled. 0 disables the check.
    int stallTimeoutMs = 0;
    // When the request has run this long (counted again after each "keep waiting"),
    // onStall is asked the same way, however the data trickles in: a server that sends a
    // byte now and then cannot hold the caller. 0 disables the check.
    int deadlineMs = 0;
    std::function<bool()> onStall;
    // The body is cut at this many bytes (Response::truncated); 0 means no limit.
    size_t maxBodyBytes = 0;
    // Ask caches and proxies for a fresh copy (no-cache).
    bool noCache = false;
    // Extra request headers, "Name: value" each.
    std::vector<std::string> headers;
    std::string userAgent;  // empty: none sent
    // Called after each piece of the body with the announced length (-1 when the server
    // names none) and the bytes received so far.
    std::function<void(int64_t total, int64_t received)> onProgress;
};

enum class Outcome {
    Ok,          // the server answered (any HTTP status) and the body came whole (or was cut at maxBodyBytes)
    Failed,      // no answer: host not found, connection refused, nothing sent back
    ReadFailed,  // the answer began but the transfer broke off
    TimedOut,    // totalTimeoutMs or connectTimeoutMs ran out
    Stalled,     // ended by the caller because nothing arrived
};

struct Response {
    Outcome outcome = Outcome::Failed;
    long status = 0;                       // HTTP status code, 0 without an answer
    std::string body;                      // kept even for error statuses
    bool truncated = false;                // the body reached maxBodyBytes and was cut there
    std::optional<int64_t> contentLength;  // from the headers, when the server sent one
    // The Content-Length header's value as sent (blanks around it removed), whether or not
    // it is a number; that of the last reply when redirects were followed.
    std::optional<std::string> contentLengthText;
    std::string error;  // "HTTP: ..." when outcome is not Ok
    // Stalled because the request ran past deadlineMs (rather than for lack of data).
    bool overdue = false;
    // The Retry-After header in seconds (a number or a date), when the reply sent one.
    std::optional<int64_t> retryAfterSeconds;

    bool Ok() const { return outcome == Outcome::Ok; }
};

Response Get(const std::string& url, const Options& options = {});
// The body goes to a file; the Response's body stays empty. A failed or stalled transfer
// removes the partial file.
Response Download(const std::string& url, const std::string& filePath, const Options& options = {});
// HEAD request; Response::contentLength holds the length when the server names one.
Response Head(const std::string& url, const Options& options = {});
Response Post(const std::string& url, std::string_view body, std::string_view contentType, const Options& options = {});

// Percent-encodes every byte except the unreserved characters A-Z a-z 0-9 - . _ ~
std::string PercentEncode(std::string_view bytes);

}  // namespace sorv::http
