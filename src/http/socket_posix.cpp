/*
 * Implements the server's socket calls on POSIX systems. Every socket is created non-blocking and
 * close-on-exec, and each call that a signal can interrupt is retried on EINTR, so callers only
 * ever see bytes moved, end of stream, wouldBlock or failed. Socket owns its descriptor and hands
 * it on only by moving. poll() copies PollEntry into pollfd and back. Waker is a non-blocking
 * pipe: its read end sits in the reader's poll set, and any other thread wakes that reader by
 * writing one byte.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "http/socket.h"

namespace http::net {

namespace {

int fd(Handle handle) {
    return static_cast<int>(handle);
}

std::string failure(std::string_view what) {
    return std::string(what) + ": " + std::strerror(errno);
}

}  // namespace

Socket& Socket::operator=(Socket&& other) noexcept {
    // Self-move is skipped, because closing first would close the very descriptor that release()
    // is about to hand back.
    if (this != &other) {
        close();
        handle_ = other.release();
    }
    return *this;
}

void Socket::close() {
    if (valid()) ::close(fd(handle_));
    // Resetting the handle keeps the destructor, or a second close(), from closing a descriptor
    // number the system may already have given to another socket.
    handle_ = noHandle;
}

void Socket::shutdown() const {
    if (valid()) ::shutdown(fd(handle_), SHUT_RDWR);
}

void Socket::shutdownWrite() const {
    if (valid()) ::shutdown(fd(handle_), SHUT_WR);
}

Handle Socket::release() {
    // Gives up ownership without closing, so the moved-from Socket's destructor does nothing.
    const Handle h = handle_;
    handle_ = noHandle;
    return h;
}

std::expected<Socket, std::string> listenOn(const std::string& host, int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1)
        return std::unexpected("not an IPv4 address: " + host);
    // Non-blocking from the start, so acceptOne never waits when no client is pending.
    Socket socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!socket.valid()) return std::unexpected(failure("socket"));
    const int on = 1;
    ::setsockopt(fd(socket.handle()), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(fd(socket.handle()), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return std::unexpected(failure("bind"));
    if (::listen(fd(socket.handle()), SOMAXCONN) != 0) return std::unexpected(failure("listen"));
    return socket;
}

int localPort(const Socket& socket) {
    sockaddr_in address{};
    socklen_t size = sizeof address;
    // With port 0 the system picks the port, and getsockname reports the one chosen, in network
    // byte order; 0 if the call fails.
    if (::getsockname(fd(socket.handle()), reinterpret_cast<sockaddr*>(&address), &size) != 0)
        return 0;
    return ntohs(address.sin_port);
}

Socket acceptOne(const Socket& listener) {
    for (;;) {
        const int client =
            ::accept4(fd(listener.handle()), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (client < 0 && errno == EINTR) continue;
        // Any other failure, including EAGAIN when nothing is pending, gives an invalid Socket,
        // which acceptAll takes as the end of its loop.
        if (client < 0) return Socket();
        const int on = 1;
        ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        return Socket(client);
    }
}

long readSome(const Socket& socket, char* buffer, std::size_t size) {
    for (;;) {
        const ssize_t n = ::recv(fd(socket.handle()), buffer, size, 0);
        if (n >= 0) return static_cast<long>(n);
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? wouldBlock : failed;
    }
}

long writeSome(const Socket& socket, const char* data, std::size_t size) {
    for (;;) {
        // MSG_NOSIGNAL turns a write to a vanished peer into an EPIPE error, returned as failed,
        // instead of a SIGPIPE that would end the process.
        const ssize_t n = ::send(fd(socket.handle()), data, size, MSG_NOSIGNAL);
        if (n >= 0) return static_cast<long>(n);
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? wouldBlock : failed;
    }
}

bool poll(std::span<PollEntry> entries, std::chrono::milliseconds timeout) {
    std::vector<pollfd> fds(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i)
        fds[i] = {fd(entries[i].handle),
                  static_cast<short>(entries[i].wantWrite ? POLLOUT : POLLIN), 0};
    int n;
    // Each EINTR restarts the wait with the full timeout. Entries holding noHandle (-1) are
    // ignored by poll and come back not ready.
    do n = ::poll(fds.data(), fds.size(), static_cast<int>(timeout.count()));
    while (n < 0 && errno == EINTR);
    // Any revents counts as ready, including hang-up or error, so that the caller's next read or
    // write finds out what happened.
    for (std::size_t i = 0; i < entries.size(); ++i) entries[i].ready = fds[i].revents != 0;
    return n >= 0;
}

Waker::Waker() {
    int fds[2];
    // On failure both ends stay noHandle.
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
    read_ = fds[0];
    write_ = fds[1];
}

Waker::~Waker() {
    if (read_ != noHandle) ::close(fd(read_));
    if (write_ != noHandle) ::close(fd(write_));
}

void Waker::wake() const {
    const char byte = 1;
    // A full pipe already holds a wake-up; nothing is lost by dropping this one.
    [[maybe_unused]] const ssize_t n = ::write(fd(write_), &byte, 1);
}

void Waker::drain() const {
    char buffer[256];
    // Reads until the non-blocking pipe is empty, so a single drain consumes every wake() made
    // since the last one.
    while (::read(fd(read_), buffer, sizeof buffer) > 0) {
    }
}

}  // namespace http::net
