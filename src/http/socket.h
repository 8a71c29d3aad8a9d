#pragma once
// The few socket calls the local API server makes, so that each platform supplies its own.
// Every socket made here is non-blocking; waiting is done with poll().
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace http::net {

// A file descriptor here, a SOCKET on Windows.
using Handle = std::intptr_t;
inline constexpr Handle noHandle = -1;

class Socket {
  public:
    Socket() = default;
    explicit Socket(Handle handle) : handle_(handle) {}
    Socket(Socket&& other) noexcept : handle_(other.release()) {}
    Socket& operator=(Socket&& other) noexcept;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    ~Socket() { close(); }

    bool valid() const { return handle_ != noHandle; }
    Handle handle() const { return handle_; }
    void close();
    // Ends both directions at once, so that a thread blocked on this socket returns.
    void shutdown() const;
    // Tells the peer that nothing more is coming, while its bytes can still be read.
    void shutdownWrite() const;

  private:
    Handle release();
    Handle handle_ = noHandle;
};

// A TCP listener on host (a numeric IPv4 address); port 0 lets the system choose.
std::expected<Socket, std::string> listenOn(const std::string& host, int port);
int localPort(const Socket& socket);
// A connection waiting on the listener; an invalid socket when there is none.
Socket acceptOne(const Socket& listener);

inline constexpr long wouldBlock = -1;
inline constexpr long failed = -2;
// Bytes moved, 0 at the end of the stream (reads only), wouldBlock or failed.
long readSome(const Socket& socket, char* buffer, std::size_t size);
long writeSome(const Socket& socket, const char* data, std::size_t size);

struct PollEntry {
    Handle handle = noHandle;
    bool wantWrite = false;  // else read
    bool ready = false;      // set by poll(): readable or writable, or closed, or failed
};
// Waits at most `timeout` for one of the entries to be ready; false when the wait itself failed.
bool poll(std::span<PollEntry> entries, std::chrono::milliseconds timeout);

// Wakes a thread waiting in poll() on handle() from any other thread.
class Waker {
  public:
    Waker();
    ~Waker();
    Waker(const Waker&) = delete;
    Waker& operator=(const Waker&) = delete;

    Handle handle() const { return read_; }
    void wake() const;
    void drain() const;

  private:
    Handle read_ = noHandle, write_ = noHandle;
};

}  // namespace http::net
