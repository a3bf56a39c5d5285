#pragma once
// A small blocking TCP client over POSIX sockets and poll: connect with a time limit,
// send lines and buffers, read lines and bytes, wait for readable data. Every wait is
// bounded; nothing here ever blocks without a time limit.
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

struct addrinfo;

namespace sorv {

class TcpClient {
public:
    using Clock = std::chrono::steady_clock;
    // A point in time after which a wait ends whatever arrives; NoDeadline never comes.
    using Deadline = Clock::time_point;
    static constexpr Deadline NoDeadline = Deadline::max();

    TcpClient();
    ~TcpClient();
    TcpClient(const TcpClient&) = delete;
    TcpClient& operator=(const TcpClient&) = delete;

    const std::string& RemoteHost() const { return host_; }
    void SetRemoteHost(std::string host) { host_ = std::move(host); }
    // The port as text ("8880"), as a service name would be given.
    const std::string& RemotePort() const { return port_; }
    void SetRemotePort(std::string port) { port_ = std::move(port); }
    // Limit for the name lookup, for establishing a connection and for each blocked send
    // (default 10000 ms).
    void SetIoTimeout(int milliseconds) { ioTimeoutMs_ = milliseconds; }

    // Closes any open connection, then connects to RemoteHost:RemotePort. Returns whether
    // the connection stands. The name is looked up in a thread of its own, waited for no
    // longer than the I/O limit (the wait hook runs meanwhile), so a resolver that does not
    // answer holds nobody.
    bool Connect();

    // The function that looks names up, getaddrinfo's signature; getaddrinfo unless
    // replaced (tests put a resolver here that does not answer). Process-wide; the
    // lookup that is running keeps the one it started with. Null puts getaddrinfo back.
    // Returns the previous one.
    using NameResolver = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
    static NameResolver SetNameResolver(NameResolver resolver);
    void Disconnect();
    bool Connected() const { return fd_ >= 0; }

    // Sends text followed by the separator; false when the connection is gone.
    bool SendLine(std::string_view text, std::string_view separator = "\r\n");
    bool SendBuf(const void* data, size_t size);

    // Waits up to the timeout (and never past the deadline) for bytes to read. True only if
    // bytes can be read now; a connection closed by the peer (or never opened) counts as no
    // data and returns at once.
    bool WaitForData(int timeoutMs, Deadline deadline = NoDeadline);
    // True once the peer has closed its side and every buffered byte has been taken.
    bool AtEnd() const { return closed_ && buffer_.empty(); }

    enum class LineStatus { Line, Timeout, Closed, TooLong };
    // Reads one line up to LF; the LF and a CR before it are removed. A line that has no LF
    // within maxLength bytes gives TooLong (its bytes stay buffered; the caller is expected
    // to give the connection up, as its end cannot be found). The last bytes before the peer
    // closes form a line of their own even without LF. A CR not followed by LF is part of
    // the line. Waits at most timeoutMs for each arrival of bytes and returns Timeout when
    // the deadline passes before the line is whole (its bytes stay buffered), so a peer
    // that sends one byte at a time cannot hold the caller longer than the deadline.
    LineStatus ReceiveLine(std::string& line, int timeoutMs, size_t maxLength, Deadline deadline = NoDeadline);
    // Up to maxBytes: what is buffered, or what one wait of timeoutMs brings.
    std::string Receive(size_t maxBytes, int timeoutMs);

    // What went wrong last, naming the subsystem ("TCP: ..."), for diagnostics.
    const std::string& LastError() const { return error_; }

    static std::string LocalHostName();

private:
    // Reads what the socket holds into the buffer, waiting up to timeoutMs for it.
    // False on timeout, on close and on errors.
    bool Fill(int timeoutMs, Deadline deadline = NoDeadline);
    void Fail(std::string message);

    std::string host_;
    std::string port_;
    int ioTimeoutMs_ = 10000;
    int fd_ = -1;
    bool closed_ = false;
    std::string buffer_;
    std::string error_;
};

}  // namespace sorv
