/*
 * Runs HTTP GET, HEAD, POST and downloads through a libcurl loaded at run time, and every request
 * goes through Perform. Perform puts one easy handle inside a multi handle, then loops over
 * multi_perform and a short poll, so that between slices it can check the stall and deadline
 * limits and run the wait hook. OnBody and OnHeader get libcurl's data through a Transfer record
 * that Perform owns for the request; they store the body, count bytes and time the last activity.
 * After the loop Perform reads the result message and the reply's fields and maps them to an
 * Outcome.
 */
#include "platform/HttpClient.h"

#include <curl/curl.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/DynamicLibrary.h"
#include "platform/WaitHook.h"

namespace sorv::http {

namespace {

using Clock = std::chrono::steady_clock;

// libcurl is loaded on the first request, not with the program: it brings some thirty
// libraries (TLS, SSH, LDAP, Kerberos...), which would cost every start of the window and
// of each command-line run, most of which never go on line.
struct CurlApi {
    // Each slot has the exact type of the libcurl function it stands for, so calls through it are
    // checked as direct calls would be; all stay null until LoadCurl binds them.
    decltype(&::curl_global_init) global_init = nullptr;
    decltype(&::curl_easy_init) easy_init = nullptr;
    decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&::curl_easy_setopt) easy_setopt = nullptr;
    decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&::curl_easy_strerror) easy_strerror = nullptr;
    decltype(&::curl_multi_init) multi_init = nullptr;
    decltype(&::curl_multi_cleanup) multi_cleanup = nullptr;
    decltype(&::curl_multi_add_handle) multi_add_handle = nullptr;
    decltype(&::curl_multi_remove_handle) multi_remove_handle = nullptr;
    decltype(&::curl_multi_perform) multi_perform = nullptr;
    decltype(&::curl_multi_poll) multi_poll = nullptr;
    decltype(&::curl_multi_info_read) multi_info_read = nullptr;
    decltype(&::curl_slist_append) slist_append = nullptr;
    decltype(&::curl_slist_free_all) slist_free_all = nullptr;
};

// The result of the one load: error is non-empty exactly when api cannot be used, and every
// request checks it first.
struct LoadedCurl {
    DynamicLibrary library;
    CurlApi api;
    std::string error;  // why it could not be loaded; empty when it was
};

const LoadedCurl& LoadCurl() {
    // Loaded once and kept for the life of the process (never freed): unloading it at
    // exit could pull it from under a thread still in a request.
    static const LoadedCurl* loaded = [] {
        // A function-local static is set up once even when several threads make their first
        // request together; the others wait for this lambda to finish.
        auto* l = new LoadedCurl;
        // On any failure the slots are cleared and the library is closed, so a half-bound table is
        // never reachable; the object is still kept, holding only the error text.
        const auto fail = [l](const std::string& why) {
            l->api = {};
            l->error = "HTTP: cannot load libcurl (";
            l->error.append(why).append(")");
            l->library.Close();
            return l;
        };
        DynamicLibrary& library = l->library;
        if (!library.Open(QByteArrayLiteral(SORVANE_LIBCURL_NAME))) return fail(library.ErrorText().toStdString());
        bool complete = true;
        // Stores the symbol cast to the slot's own pointer type; a missing symbol makes complete
        // false without stopping the other bindings, and the library's error text is then
        // reported.
        const auto bind = [&](auto& slot, const char* symbol) {
            slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(library.Symbol(symbol));
            complete = complete && slot != nullptr;
        };
        CurlApi& a = l->api;
        bind(a.global_init, "curl_global_init");
        bind(a.easy_init, "curl_easy_init");
        bind(a.easy_cleanup, "curl_easy_cleanup");
        bind(a.easy_setopt, "curl_easy_setopt");
        bind(a.easy_getinfo, "curl_easy_getinfo");
        bind(a.easy_strerror, "curl_easy_strerror");
        bind(a.multi_init, "curl_multi_init");
        bind(a.multi_cleanup, "curl_multi_cleanup");
        bind(a.multi_add_handle, "curl_multi_add_handle");
        bind(a.multi_remove_handle, "curl_multi_remove_handle");
        bind(a.multi_perform, "curl_multi_perform");
        bind(a.multi_poll, "curl_multi_poll");
        bind(a.multi_info_read, "curl_multi_info_read");
        bind(a.slist_append, "curl_slist_append");
        bind(a.slist_free_all, "curl_slist_free_all");
        if (!complete) return fail(library.ErrorText().toStdString());
        // Global setup runs once, before any handle exists, and only after every function is
        // bound.
        if (a.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return fail("curl_global_init failed");
        return l;
    }();
    return *loaded;
}

// The loaded functions; only called once LoadCurl() has succeeded.
const CurlApi& Curl() {
    return LoadCurl().api;
}

// Per-request state that Perform and both callbacks share through libcurl's user pointer; it lives
// on Perform's stack for the whole transfer. A HEAD request leaves body and file both null, so
// bytes are counted but kept nowhere.
struct Transfer {
    const Options* options = nullptr;
    CURL* easy = nullptr;
    std::string* body = nullptr;  // or
    std::FILE* file = nullptr;
    size_t received = 0;
    bool truncated = false;
    bool writeFailed = false;
    // Every header or body callback touches this; Perform compares it against stallTimeoutMs.
    Clock::time_point lastActivity = Clock::now();
    std::optional<std::string> contentLengthText;
};

// With a limit of 100 bytes, 90 already received and 30 arriving, take is 10 and truncated is set.
// Returning 10 of 30 ends the transfer with CURLE_WRITE_ERROR, which Perform reads as Ok because
// truncated is set.
size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    t->lastActivity = Clock::now();
    size_t n = size * count;
    size_t take = n;
    const size_t limit = t->options->maxBodyBytes;
    if (limit != 0 && t->received + n > limit) {
        take = limit - t->received;
        t->truncated = true;
    }
    if (take > 0) {
        if (t->file) {
            // A short write returns 0, so libcurl stops at once; writeFailed later replaces the
            // error text.
            if (std::fwrite(data, 1, take, t->file) != take) {
                t->writeFailed = true;
                return 0;
            }
        } else if (t->body) {
            t->body->append(data, take);
        }
        t->received += take;
    }
    // The announced length is asked of libcurl on each piece; it is -1 when the server sent none
    // and is passed on as it is.
    if (t->options->onProgress && take > 0) {
        curl_off_t total = -1;
        Curl().easy_getinfo(t->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &total);
        t->options->onProgress(static_cast<int64_t>(total), static_cast<int64_t>(t->received));
    }
    // Returning less than given makes libcurl stop; a cut body is still a good answer.
    return t->truncated ? take : n;
}

// Called once per header line, status line and line end included. The comparison lowercases the
// line, so each prefix must be written lowercase; 'Content-Length: 42\r\n' yields '42' once the
// 15-character prefix and the blanks on both sides are removed.
size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    t->lastActivity = Clock::now();
    const size_t n = size * count;
    std::string_view line(data, n);
    const auto startsWith = [&line](std::string_view prefix) {
        if (line.size() < prefix.size()) return false;
        for (size_t i = 0; i < prefix.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(line[i])) != prefix[i]) return false;
        return true;
    };
    if (startsWith("http/")) {
        t->contentLengthText.reset();  // a new reply (after a redirect or a 100 Continue)
    } else if (startsWith("content-length:")) {
        std::string_view value = line.substr(15);
        const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
        while (!value.empty() && blank(value.front())) value.remove_prefix(1);
        while (!value.empty() && blank(value.back())) value.remove_suffix(1);
        t->contentLengthText = std::string(value);
    }
    // Returning the full count keeps the transfer going; any other count would abort it.
    return n;
}

// These let unique_ptr release libcurl objects through the loaded functions, so every early return
// in Perform frees what it made.
struct EasyDeleter {
    void operator()(CURL* c) const { Curl().easy_cleanup(c); }
};
struct MultiDeleter {
    void operator()(CURLM* m) const { Curl().multi_cleanup(m); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { Curl().slist_free_all(l); }
};

enum class Method { Get, Head, Post };

// Runs one request to its end on the calling thread. body or file (at most one is set) receives
// the reply body, and postBody and contentType are used only for Post. The Response starts as
// Failed with status 0.
Response Perform(Method method, const std::string& url, std::string_view postBody, std::string_view contentType,
                 const Options& options, std::string* body, std::FILE* file) {
    Response response;
    // The load result is kept, so after a failed load every request returns the same error without
    // trying again.
    if (const std::string& why = LoadCurl().error; !why.empty()) {
        response.error = why;
        return response;
    }
    const CurlApi& curl = Curl();
    std::unique_ptr<CURL, EasyDeleter> easy(curl.easy_init());
    std::unique_ptr<CURLM, MultiDeleter> multi(curl.multi_init());
    if (!easy || !multi) {
        response.error = "HTTP: cannot start libcurl";
        return response;
    }
    Transfer transfer;
    transfer.options = &options;
    transfer.easy = easy.get();
    transfer.body = body;
    transfer.file = file;

    CURL* e = easy.get();
    curl.easy_setopt(e, CURLOPT_URL, url.c_str());
    // Timeouts then use no signals, which matters when requests run on several threads.
    curl.easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl.easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    // At most 10 redirects are followed, and only http and https are allowed, both for the first
    // URL and for every redirect target.
    curl.easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
    curl.easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl.easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl.easy_setopt(e, CURLOPT_WRITEFUNCTION, OnBody);
    curl.easy_setopt(e, CURLOPT_WRITEDATA, &transfer);
    curl.easy_setopt(e, CURLOPT_HEADERFUNCTION, OnHeader);
    curl.easy_setopt(e, CURLOPT_HEADERDATA, &transfer);
    // A zero or negative limit sets nothing and leaves libcurl's own behaviour.
    if (options.totalTimeoutMs > 0) curl.easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(options.totalTimeoutMs));
    if (options.connectTimeoutMs > 0)
        curl.easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connectTimeoutMs));
    if (!options.userAgent.empty()) curl.easy_setopt(e, CURLOPT_USERAGENT, options.userAgent.c_str());

    std::unique_ptr<curl_slist, SlistDeleter> headers;
    // slist_append returns the list's head, or null when it fails. release comes first because the
    // old head is part of the new list and must not be freed on its own; on failure the list built
    // so far stays owned.
    const auto addHeader = [&headers, &curl](const std::string& h) {
        curl_slist* next = curl.slist_append(headers.get(), h.c_str());
        if (next) {
            (void)headers.release();
            headers.reset(next);
        }
    };
    for (const std::string& h : options.headers) addHeader(h);
    // FRESH_CONNECT makes libcurl open a new connection instead of reusing one; the two headers
    // ask caches on the way for a fresh copy.
    if (options.noCache) {
        curl.easy_setopt(e, CURLOPT_FRESH_CONNECT, 1L);
        addHeader("Cache-Control: no-cache");
        addHeader("Pragma: no-cache");
    }
    if (method == Method::Head) {
        curl.easy_setopt(e, CURLOPT_NOBODY, 1L);
        // A HEAD reply has no body to measure, so its Content-Length is only read (below),
        // never checked: a value that is no number is the caller's to judge.
        curl.easy_setopt(e, CURLOPT_IGNORE_CONTENT_LENGTH, 1L);
    } else if (method == Method::Post) {
        curl.easy_setopt(e, CURLOPT_POST, 1L);
        // libcurl reads the body through this pointer during the transfer without copying it,
        // which holds because Perform returns only after the transfer ends; the explicit size also
        // allows an empty body.
        curl.easy_setopt(e, CURLOPT_POSTFIELDS, postBody.data());
        curl.easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(postBody.size()));
        addHeader("Content-Type: " + std::string(contentType));
        // An empty Expect header keeps libcurl from sending 'Expect: 100-continue' and waiting
        // before the body.
        addHeader("Expect:");
    }
    if (headers) curl.easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());

    curl.multi_add_handle(multi.get(), e);
    transfer.lastActivity = Clock::now();
    bool stalled = false;
    bool overdueStop = false;
    int running = 1;
    Clock::time_point periodStart = Clock::now();
    // Each pass lets libcurl do what it can without blocking, waits for socket activity up to one
    // slice (kWaitSliceMs with a wait hook, else 100 ms), runs the hook, then checks both limits.
    // A multi error or no running transfer ends the loop.
    while (running > 0) {
        if (curl.multi_perform(multi.get(), &running) != CURLM_OK) break;
        if (running == 0) break;
        curl.multi_poll(multi.get(), nullptr, 0, HasWaitHook() ? kWaitSliceMs : 100, nullptr);
        RunWaitHook();
        const Clock::time_point now = Clock::now();
        const bool silent = options.stallTimeoutMs > 0 &&
                            now - transfer.lastActivity >= std::chrono::milliseconds(options.stallTimeoutMs);
        const bool overdue =
            options.deadlineMs > 0 && now - periodStart >= std::chrono::milliseconds(options.deadlineMs);
        // Either limit asks onStall. True restarts both clocks: with deadlineMs 30000 and a caller
        // who keeps saying yes, it is asked again at 60 s, 90 s and so on. False, or no onStall,
        // stops and records whether the deadline was the cause.
        if (silent || overdue) {
            if (options.onStall && options.onStall()) {
                transfer.lastActivity = periodStart = Clock::now();
            } else {
                stalled = true;
                overdueStop = overdue;
                break;
            }
        }
    }

    CURLcode result = CURLE_OK;
    bool finished = false;
    int queued = 0;
    // Every queued message is drained, but only a DONE message for this handle marks the transfer
    // finished and gives its result; after a stall or a multi error there is none, and finished
    // stays false.
    while (CURLMsg* msg = curl.multi_info_read(multi.get(), &queued)) {
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == e) {
            result = msg->data.result;
            finished = true;
        }
    }
    // The handle leaves the multi handle before the deleters run; its reply information can still
    // be read from the easy handle.
    curl.multi_remove_handle(multi.get(), e);

    curl.easy_getinfo(e, CURLINFO_RESPONSE_CODE, &response.status);
    curl_off_t length = -1;
    // A negative length means none was announced, and contentLength stays empty.
    if (curl.easy_getinfo(e, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0)
        response.contentLength = static_cast<int64_t>(length);
    curl_off_t retryAfter = 0;
    if (curl.easy_getinfo(e, CURLINFO_RETRY_AFTER, &retryAfter) == CURLE_OK && retryAfter > 0)
        response.retryAfterSeconds = static_cast<int64_t>(retryAfter);
    response.truncated = transfer.truncated;
    response.contentLengthText = transfer.contentLengthText;
    // With IGNORE_CONTENT_LENGTH set, a HEAD length is taken from the header text, and only an
    // all-digit value counts: '1234' gives 1234, while '12 34' or '-5' leave contentLength as read
    // above.
    if (method == Method::Head && transfer.contentLengthText && !transfer.contentLengthText->empty()) {
        const std::string& text = *transfer.contentLengthText;
        char* end = nullptr;
        const long long value = std::strtoll(text.c_str(), &end, 10);
        if (end && *end == '\0' && value >= 0 && text.find_first_not_of("0123456789") == std::string::npos)
            response.contentLength = static_cast<int64_t>(value);
    }

    // A stall is checked first, since its break leaves no result. A write error counts as success
    // only when OnBody cut the body on purpose; a libcurl timeout becomes TimedOut, and other
    // failures are ReadFailed once a status arrived and Failed before. A failed file write
    // replaces libcurl's message.
    if (stalled) {
        response.outcome = Outcome::Stalled;
        response.overdue = overdueStop;
        response.error = overdueStop ? "HTTP: " + url + " took too long" : "HTTP: no data received from " + url;
    } else if (finished && (result == CURLE_OK || (result == CURLE_WRITE_ERROR && transfer.truncated))) {
        response.outcome = Outcome::Ok;
    } else {
        if (finished && result == CURLE_OPERATION_TIMEDOUT) {
            response.outcome = Outcome::TimedOut;
        } else {
            response.outcome = response.status > 0 ? Outcome::ReadFailed : Outcome::Failed;
        }
        response.error = std::string("HTTP: ") + (finished ? curl.easy_strerror(result) : "transfer failed");
        if (transfer.writeFailed) response.error = "HTTP: cannot write the downloaded file";
    }
    return response;
}

}  // namespace

// The collected body is moved into the Response whatever the outcome, so error statuses and cut
// bodies keep what arrived.
Response Get(const std::string& url, const Options& options) {
    std::string body;
    Response r = Perform(Method::Get, url, {}, {}, options, &body, nullptr);
    r.body = std::move(body);
    return r;
}

Response Head(const std::string& url, const Options& options) {
    return Perform(Method::Head, url, {}, {}, options, nullptr, nullptr);
}

Response Post(const std::string& url, std::string_view body, std::string_view contentType, const Options& options) {
    std::string reply;
    Response r = Perform(Method::Post, url, body, contentType, options, &reply, nullptr);
    r.body = std::move(reply);
    return r;
}

// The file is created or emptied before the request and closed in every case. A failed close turns
// an Ok into Failed, since the last buffered bytes may not have been written, and any result that
// is not Ok removes the file.
Response Download(const std::string& url, const std::string& filePath, const Options& options) {
    std::FILE* file = std::fopen(filePath.c_str(), "wb");
    if (!file) {
        Response r;
        r.error = "HTTP: cannot create " + filePath;
        return r;
    }
    Response r = Perform(Method::Get, url, {}, {}, options, nullptr, file);
    const bool closed = std::fclose(file) == 0;
    if (r.Ok() && !closed) {
        r.outcome = Outcome::Failed;
        r.error = "HTTP: cannot write " + filePath;
    }
    if (!r.Ok()) std::remove(filePath.c_str());
    return r;
}

// Each byte outside A-Z, a-z, 0-9 and -._~ becomes '%' plus two uppercase hex digits: a space
// (0x20) gives '%20', and each byte of a multi-byte UTF-8 character is encoded on its own. The
// reserve covers the worst case of three output bytes per input byte.
std::string PercentEncode(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 3);
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    return out;
}

}  // namespace sorv::http
