#include "platform/TcpClient.h"
#include "platform/WaitHook.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace sorv {

namespace {

using Clock = std::chrono::steady_clock;

int RemainingMs(Clock::time_point deadline) {
    if (deadline == Clock::time_point::max()) return INT_MAX;
    // Rounded up, so that a wait that ends early for rounding cannot end before the deadline.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : left > INT_MAX ? INT_MAX : static_cast<int>(left);
}

// The end of a wait of timeoutMs from now, no later than the deadline.
Clock::time_point WaitEnd(int timeoutMs, Clock::time_point deadline) {
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    return end < deadline ? end : deadline;
}

// poll() that resumes after signals; returns poll's result (0 on timeout).
// With a wait hook installed the wait is cut into slices and the hook runs between them.
int PollOne(int fd, short events, int timeoutMs) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const bool sliced = HasWaitHook();
        const int left = RemainingMs(deadline);
        pollfd p{fd, events, 0};
        const int rc = ::poll(&p, 1, sliced ? std::min(left, kWaitSliceMs) : left);
        if (rc < 0 && errno == EINTR) continue;
        if (rc != 0 || !sliced || left <= kWaitSliceMs) return rc;
        RunWaitHook();
    }
}

std::atomic<TcpClient::NameResolver> g_resolver{&::getaddrinfo};

// One name lookup, shared by the thread that makes it and the caller that waits for it.
// Whoever is left last frees it; an answer nobody waits for any more is freed with it.
struct Lookup {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    int rc = EAI_FAIL;
    addrinfo* found = nullptr;

    ~Lookup() {
        if (found) ::freeaddrinfo(found);
    }
};

// getaddrinfo in a thread of its own, waited for until `deadline` (the wait hook runs
// meanwhile): a resolver that does not answer cannot hold the caller longer. A lookup
// still running then is left to end on its own. Returns getaddrinfo's result, or
// EAI_AGAIN with `timedOut` set; *found is the caller's to free.
int ResolveBefore(const std::string& host, const std::string& port, Clock::time_point deadline, addrinfo** found,
                  bool& timedOut) {
    timedOut = false;
    *found = nullptr;
    auto lookup = std::make_shared<Lookup>();
    const TcpClient::NameResolver resolve = g_resolver.load();
    try {
        std::thread([lookup, resolve, host, port] {
            addrinfo hints{};
            hints.ai_family = AF_UNSPEC;
            hints.ai_socktype = SOCK_STREAM;
            addrinfo* result = nullptr;
            const int rc = resolve(host.c_str(), port.c_str(), &hints, &result);
            const std::lock_guard lock(lookup->mutex);
            lookup->rc = rc;
            lookup->found = rc == 0 ? result : nullptr;
            lookup->done = true;
            lookup->finished.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        // No thread to be had: the lookup is made here, unbounded, as it would be anyway.
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        return resolve(host.c_str(), port.c_str(), &hints, found);
    }
    std::unique_lock lock(lookup->mutex);
    for (;;) {
        const bool sliced = HasWaitHook();
        const Clock::time_point sliceEnd =
            sliced ? std::min(deadline, Clock::now() + std::chrono::milliseconds(kWaitSliceMs)) : deadline;
        if (lookup->finished.wait_until(lock, sliceEnd, [&] { return lookup->done; })) break;
        if (Clock::now() >= deadline) {
            timedOut = true;
            return EAI_AGAIN;
        }
        lock.unlock();
        RunWaitHook();
        lock.lock();
    }
    *found = std::exchange(lookup->found, nullptr);
    return lookup->rc;
}

}  // namespace

TcpClient::NameResolver TcpClient::SetNameResolver(NameResolver resolver) {
    return g_resolver.exchange(resolver ? resolver : &::getaddrinfo);
}

TcpClient::TcpClient() = default;

TcpClient::~TcpClient() {
    Disconnect();
}

void TcpClient::Fail(std::string message) {
    error_ = "TCP: " + std::move(message);
}

bool TcpClient::Connect() {
    Disconnect();
    error_.clear();
    addrinfo* found = nullptr;
    bool timedOut = false;
    const int rc =
        ResolveBefore(host_, port_, Clock::now() + std::chrono::milliseconds(ioTimeoutMs_), &found, timedOut);
    if (timedOut) {
        Fail(host_ + ": no answer to the name lookup in time");
        return false;
    }
    if (rc != 0) {
        Fail(host_ + ": " + ::gai_strerror(rc));
        return false;
    }
    for (addrinfo* ai = found; ai; ai = ai->ai_next) {
        const int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
        if (fd < 0) continue;
        int err = 0;
        if (::connect(fd, ai->ai_addr, ai->ai_addrlen) != 0) {
            err = errno;
            if (err == EINPROGRESS) {
                if (PollOne(fd, POLLOUT, ioTimeoutMs_) <= 0) {
                    err = ETIMEDOUT;
                } else {
                    socklen_t len = sizeof err;
                    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
                }
            }
        }
        if (err == 0) {
            fd_ = fd;
            break;
        }
        Fail(host_ + ":" + port_ + ": " + std::strerror(err));
        ::close(fd);
    }
    ::freeaddrinfo(found);
    if (fd_ >= 0) error_.clear();
    return fd_ >= 0;
}

void TcpClient::Disconnect() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    closed_ = false;
    buffer_.clear();
}

bool TcpClient::SendBuf(const void* data, size_t size) {
    if (fd_ < 0) {
        Fail("not connected");
        return false;
    }
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::send(fd_, p, size, MSG_NOSIGNAL);
        if (n > 0) {
            p += n;
            size -= static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (PollOne(fd_, POLLOUT, ioTimeoutMs_) > 0) continue;
            Fail("send timed out");
            return false;
        }
        Fail(std::string("send: ") + std::strerror(errno));
        return false;
    }
    return true;
}

bool TcpClient::SendLine(std::string_view text, std::string_view separator) {
    std::string line;
    line.reserve(text.size() + separator.size());
    line.append(text).append(separator);
    return SendBuf(line.data(), line.size());
}

bool TcpClient::Fill(int timeoutMs, Deadline until) {
    if (fd_ < 0 || closed_) return false;
    const Clock::time_point deadline = WaitEnd(timeoutMs, until);
    for (;;) {
        char chunk[16384];
        const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n > 0) {
            buffer_.append(chunk, static_cast<size_t>(n));
            return true;
        }
        if (n == 0) {
            closed_ = true;
            return false;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            Fail(std::string("recv: ") + std::strerror(errno));
            closed_ = true;
            return false;
        }
        const int left = RemainingMs(deadline);
        if (PollOne(fd_, POLLIN, left) <= 0) return false;
    }
}

bool TcpClient::WaitForData(int timeoutMs, Deadline deadline) {
    if (!buffer_.empty()) return true;
    return Fill(timeoutMs, deadline);
}

TcpClient::LineStatus TcpClient::ReceiveLine(std::string& line, int timeoutMs, size_t maxLength, Deadline deadline) {
    line.clear();
    if (maxLength == 0) maxLength = 1;
    size_t scanned = 0;
    for (;;) {
        const size_t lf = buffer_.find('\n', scanned);
        if (lf != std::string::npos && lf < maxLength) {
            line.assign(buffer_, 0, lf);
            buffer_.erase(0, lf + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return LineStatus::Line;
        }
        // No line break within the limit: what follows could not be told from the next line.
        if (buffer_.size() >= maxLength) return LineStatus::TooLong;
        scanned = buffer_.size();
        if (!Fill(timeoutMs, deadline)) {
            if (!closed_) return LineStatus::Timeout;
            if (buffer_.empty()) return LineStatus::Closed;
            line.swap(buffer_);
            buffer_.clear();
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return LineStatus::Line;
        }
    }
}

std::string TcpClient::Receive(size_t maxBytes, int timeoutMs) {
    if (buffer_.empty()) Fill(timeoutMs);
    std::string out = buffer_.substr(0, maxBytes);
    buffer_.erase(0, out.size());
    return out;
}

std::string TcpClient::LocalHostName() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return "localhost";
    return name;
}

}  // namespace sorv
