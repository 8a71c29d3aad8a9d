#pragma once
// A client that puts exactly the given bytes on a loopback connection and reads back what comes,
// for what ordinary clients never send: slow heads, false lengths, broken framing.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace wiretest {

struct Reply {
    int status = 0;  // 0: no answer
    std::string head;
    std::string body;
};

class Wire {
  public:
    explicit Wire(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // When connect fails, `fd_` becomes -1 and `connected()` reports false.
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~Wire() {
        if (fd_ >= 0) ::close(fd_);
    }
    Wire(const Wire&) = delete;
    Wire& operator=(const Wire&) = delete;

    bool connected() const { return fd_ >= 0; }

    bool send(std::string_view bytes) {
        while (!bytes.empty()) {
            // MSG_NOSIGNAL makes a write to a closed peer return an error instead of raising
            // SIGPIPE in the test process. The loop covers partial sends.
            const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    // The next answer, head and Content-Length body, if it comes within the time.
    Reply answer(std::chrono::milliseconds within = std::chrono::seconds(10)) {
        const auto deadline = std::chrono::steady_clock::now() + within;
        std::size_t headEnd;
        while ((headEnd = buffer_.find("\r\n\r\n")) == std::string::npos)
            if (!fill(deadline)) return {};
        Reply reply;
        reply.head = buffer_.substr(0, headEnd + 4);
        buffer_.erase(0, headEnd + 4);
        // Status is read from characters 9 to 11 of the status line: "HTTP/1.1 404 Not Found"
        // gives 404.
        reply.status = std::stoi(reply.head.substr(9, 3));
        const auto length = header(reply.head, "Content-Length");
        // Without a Content-Length the body is empty, and any bytes that follow stay in the buffer
        // for the next call.
        const std::size_t size = length ? std::stoul(*length) : 0;
        while (buffer_.size() < size)
            if (!fill(deadline)) return {};
        reply.body = buffer_.substr(0, size);
        buffer_.erase(0, size);
        return reply;
    }

    // True when the server has closed the connection within the time.
    bool closedWithin(std::chrono::milliseconds within) {
        const auto deadline = std::chrono::steady_clock::now() + within;
        // `fill` returns false on timeout, on recv error or on end of stream; data read before
        // then is still appended to the buffer.
        while (fill(deadline)) {
        }
        return !timedOut_;
    }

    static std::optional<std::string> header(const std::string& head, std::string_view name) {
        // The match is case-sensitive, needs exactly ": " after the name, and skips the status
        // line because of the leading CR LF.
        const auto at = head.find("\r\n" + std::string(name) + ": ");
        if (at == std::string::npos) return std::nullopt;
        // The 4 is the two CR LF bytes plus ": ". In "\r\nContent-Length: 12" the value starts at
        // "12".
        const auto start = at + name.size() + 4;
        return head.substr(start, head.find("\r\n", start) - start);
    }

  private:
    bool fill(std::chrono::steady_clock::time_point deadline) {
        timedOut_ = false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{fd_, POLLIN, 0};
        // A deadline already passed counts as a timeout without polling, as do a poll error and a
        // poll timeout.
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
            timedOut_ = true;
            return false;
        }
        char chunk[65536];
        const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        // On end of stream (n == 0), `timedOut_` stays false, which is what `closedWithin` reports
        // as closed.
        if (n <= 0) return false;
        buffer_.append(chunk, static_cast<std::size_t>(n));
        return true;
    }

    int fd_ = -1;
    std::string buffer_;
    bool timedOut_ = false;
};

}  // namespace wiretest
