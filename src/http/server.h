#pragma once
// The local API's HTTP/1.1 server. One thread reads the heads of requests of every connection at
// once, each within a deadline, so that slow or idle clients hold no worker; a complete head goes
// to a fixed pool of workers, and when none is free the request is answered 503 at once. The
// application decides on each request from its head, before any body is read: it may answer at
// once, and otherwise names the largest body it takes.
#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "http/message.h"

namespace http {

struct Plan {
    std::optional<Response> answer;  // answered as it stands; the body is not read
    std::size_t bodyLimit = 0;
    std::function<void(Request&, Response&)> handle;  // with the body read
};
// Called with the head of a request (its body still empty).
using Planner = std::function<Plan(const Request&)>;

struct ServerOptions {
    std::size_t workers = 64;
    std::size_t maxConnections = 512;
    std::size_t maxHeadBytes = 64 * 1024;
    // From the first byte of a request to the end of its head.
    std::chrono::milliseconds headTime = std::chrono::seconds(5);
    // A connection with no request under way is closed after this.
    std::chrono::milliseconds idleTime = std::chrono::seconds(30);
    // Reading a whole body, and writing a whole answer.
    std::chrono::milliseconds bodyTime = std::chrono::seconds(60);
    std::chrono::milliseconds writeTime = std::chrono::seconds(60);
    // The answers of the server itself: to a malformed or oversized request, and when every worker
    // is busy or the connections are at their limit.
    Response badRequest;
    Response busy;
};

class Server {
  public:
    explicit Server(ServerOptions options);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Listens on host:port (port 0: any free port) and gives the port.
    std::expected<int, std::string> bind(const std::string& host, int port);
    // Starts serving on background threads, each request planned by planner.
    void start(Planner planner);
    // Ends serving: open connections are closed and the workers joined once their request ends.
    void stop();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace http
