#include "http/server.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "http/socket.h"
#include "util/text.h"

namespace http {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr std::size_t readChunk = 64 * 1024;
// A client answered before it sent its whole body may go on sending it before it reads the answer;
// what it sends is read and dropped for this long, up to this much, before the connection goes.
constexpr milliseconds drainTime = std::chrono::seconds(10);
constexpr std::size_t maxDrainBytes = 64 << 20;
constexpr milliseconds acceptPause{100};

struct Connection {
    net::Socket socket;
    std::string buffer;  // bytes read and not yet used
    Clock::time_point idleSince = Clock::now();
    std::optional<Clock::time_point> headStarted;
    std::optional<Clock::time_point> drainUntil;  // answered and closing
    std::size_t drained = 0;
};
using ConnectionPtr = std::unique_ptr<Connection>;

struct Job {
    ConnectionPtr connection;
    Request request;
};

// How the request says its body is framed.
struct Framing {
    enum class Kind { none, length, chunked, invalid } kind = Kind::none;
    std::size_t length = 0;
};

Framing framingOf(const Request& request) {
    using Kind = Framing::Kind;
    const auto encodings = request.headerValues("Transfer-Encoding");
    const auto lengths = request.headerValues("Content-Length");
    if (!encodings.empty()) {
        // Both at once is how requests are smuggled past a proxy; refused, as is anything but
        // plain chunking.
        const bool chunked = encodings.size() == 1 && lengths.empty() &&
                             util::equalFoldASCII(util::trim(encodings[0]), "chunked");
        return {chunked ? Kind::chunked : Kind::invalid, 0};
    }
    if (lengths.empty()) return {};
    const std::string_view digits = lengths.size() == 1 ? lengths[0] : "";
    if (digits.empty() || digits.size() > 18 ||
        !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; }))
        return {Kind::invalid, 0};
    std::size_t length = 0;
    for (char c : digits) length = length * 10 + static_cast<std::size_t>(c - '0');
    return {length == 0 ? Kind::none : Kind::length, length};
}

bool hasToken(std::string_view list, std::string_view token) {
    while (!list.empty()) {
        const auto comma = list.find(',');
        if (util::equalFoldASCII(util::trim(list.substr(0, comma)), token)) return true;
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    }
    return false;
}

bool wantsKeepAlive(const Request& request) {
    const std::string_view connection = request.header("Connection").value_or("");
    return request.minorVersion >= 1 ? !hasToken(connection, "close")
                                     : hasToken(connection, "keep-alive");
}

milliseconds left(Clock::time_point deadline) {
    return std::max(milliseconds(0),
                    std::chrono::duration_cast<milliseconds>(deadline - Clock::now()));
}

bool waitFor(const net::Socket& socket, bool write, Clock::time_point deadline) {
    net::PollEntry entry{socket.handle(), write, false};
    return net::poll({&entry, 1}, left(deadline)) && entry.ready;
}

// Appends what arrives before the deadline; false at the end of the stream, on failure or when
// the deadline passes first.
bool readMore(Connection& c, Clock::time_point deadline) {
    char chunk[readChunk];
    for (;;) {
        const long n = net::readSome(c.socket, chunk, sizeof chunk);
        if (n > 0) {
            c.buffer.append(chunk, static_cast<std::size_t>(n));
            return true;
        }
        if (n != net::wouldBlock || Clock::now() >= deadline || !waitFor(c.socket, false, deadline))
            return false;
    }
}

bool writeAll(const net::Socket& socket, std::string_view data, Clock::time_point deadline) {
    while (!data.empty()) {
        const long n = net::writeSome(socket, data.data(), data.size());
        if (n > 0) {
            data.remove_prefix(static_cast<std::size_t>(n));
        } else if (n != net::wouldBlock || !waitFor(socket, true, deadline)) {
            return false;
        }
    }
    return true;
}

Response internalError() {
    Response response;
    response.status = 500;
    response.setContent("internal error\n", "text/plain; charset=utf-8");
    return response;
}

}  // namespace

struct Server::Impl {
    Planner planner;
    ServerOptions options;
    net::Socket listener;
    net::Waker waker;
    std::thread reader;
    std::vector<std::thread> workers;

    std::mutex mu;
    std::condition_variable jobReady;
    // Guarded by mu.
    std::deque<Job> jobs;
    std::size_t idleWorkers = 0;
    bool stopping = false;
    std::vector<ConnectionPtr> returned;  // kept alive by a worker, waiting for the next request
    std::set<Connection*> serving;        // handed to a worker

    // The reader's own: connections waiting for a request or closing, and when to take new ones
    // again after accepting failed (out of descriptors, say), rather than spin on the listener.
    std::vector<ConnectionPtr> waiting;
    Clock::time_point acceptAgain;

    void readLoop();
    void takeReturned();
    milliseconds untilNextDeadline() const;
    void acceptAll();
    // False once the connection is finished with, here or by being handed to a worker.
    bool readFrom(ConnectionPtr& c);
    bool takeHead(ConnectionPtr& c);
    void refuse(ConnectionPtr& c, const Response& answer);
    void expire();

    void workLoop();
    void serve(Job& job);
    std::optional<std::string> readBody(Connection& c, const Request& request,
                                        const Framing& framing, std::size_t limit);
    void finish(ConnectionPtr connection, bool keepAlive, bool bodyRead);
};

Server::Server(ServerOptions options) : impl_(std::make_unique<Impl>()) {
    impl_->options = std::move(options);
}

Server::~Server() {
    stop();
}

std::expected<int, std::string> Server::bind(const std::string& host, int port) {
    auto listener = net::listenOn(host, port);
    if (!listener) return std::unexpected(listener.error());
    impl_->listener = std::move(*listener);
    return net::localPort(impl_->listener);
}

void Server::start(Planner planner) {
    impl_->planner = std::move(planner);
    for (std::size_t i = 0; i < impl_->options.workers; ++i)
        impl_->workers.emplace_back([this] { impl_->workLoop(); });
    impl_->reader = std::thread([this] { impl_->readLoop(); });
}

void Server::stop() {
    {
        std::lock_guard lock(impl_->mu);
        impl_->stopping = true;
        // Workers waiting on their client's bytes give up at once.
        for (Connection* c : impl_->serving) c->socket.shutdown();
    }
    impl_->jobReady.notify_all();
    impl_->waker.wake();
    if (impl_->reader.joinable()) impl_->reader.join();
    for (auto& worker : impl_->workers) worker.join();
    impl_->workers.clear();
    impl_->waiting.clear();
    impl_->returned.clear();
    impl_->listener.close();
}

void Server::Impl::readLoop() {
    std::vector<net::PollEntry> entries;
    for (;;) {
        {
            std::lock_guard lock(mu);
            if (stopping) return;
        }
        takeReturned();
        const bool accepting = Clock::now() >= acceptAgain;
        entries.assign({{waker.handle(), false, false},
                        {accepting ? listener.handle() : net::noHandle, false, false}});
        for (const auto& c : waiting) entries.push_back({c->socket.handle(), false, false});
        net::poll(entries, untilNextDeadline());
        if (entries[0].ready) waker.drain();
        for (std::size_t i = 0; i < waiting.size(); ++i)
            if (entries[i + 2].ready && !readFrom(waiting[i])) waiting[i].reset();
        std::erase(waiting, nullptr);
        if (entries[1].ready) acceptAll();
        expire();
    }
}

void Server::Impl::takeReturned() {
    std::vector<ConnectionPtr> back;
    {
        std::lock_guard lock(mu);
        back.swap(returned);
    }
    for (auto& c : back) {
        if (c->drainUntil) {
            waiting.push_back(std::move(c));
            continue;
        }
        c->idleSince = Clock::now();
        c->headStarted.reset();
        if (!c->buffer.empty()) c->headStarted = c->idleSince;
        // A client may have sent its next request along with the last one.
        if (takeHead(c)) waiting.push_back(std::move(c));
    }
}

milliseconds Server::Impl::untilNextDeadline() const {
    const auto now = Clock::now();
    auto next = now + std::chrono::seconds(1);
    if (acceptAgain > now) next = std::min(next, acceptAgain);
    for (const auto& c : waiting) {
        if (c->drainUntil)
            next = std::min(next, *c->drainUntil);
        else if (c->headStarted)
            next = std::min(next, *c->headStarted + options.headTime);
        else
            next = std::min(next, c->idleSince + options.idleTime);
    }
    return left(next);
}

void Server::Impl::acceptAll() {
    for (bool first = true;; first = false) {
        auto connection = std::make_unique<Connection>();
        connection->socket = net::acceptOne(listener);
        if (!connection->socket.valid()) {
            if (first) acceptAgain = Clock::now() + acceptPause;
            return;
        }
        std::size_t open = 0;
        {
            std::lock_guard lock(mu);
            open = waiting.size() + serving.size() + returned.size();
        }
        if (open < options.maxConnections) {
            waiting.push_back(std::move(connection));
            continue;
        }
        // Answered and closed at once: one kept open to read would only add to the crowd.
        const std::string busy = responseHead(options.busy, false) + options.busy.body;
        (void)net::writeSome(connection->socket, busy.data(), busy.size());
    }
}

bool Server::Impl::readFrom(ConnectionPtr& c) {
    char chunk[readChunk];
    for (;;) {
        const long n = net::readSome(c->socket, chunk, sizeof chunk);
        if (n == net::wouldBlock) break;
        if (n <= 0) return false;
        if (c->drainUntil) {
            c->drained += static_cast<std::size_t>(n);
            if (c->drained > maxDrainBytes) return false;
            continue;
        }
        c->buffer.append(chunk, static_cast<std::size_t>(n));
        if (!c->headStarted) c->headStarted = Clock::now();
        // The head is all this thread needs; a body that follows is the worker's to read.
        if (c->buffer.size() > options.maxHeadBytes || headEnd(c->buffer)) break;
    }
    return c->drainUntil || takeHead(c);
}

bool Server::Impl::takeHead(ConnectionPtr& c) {
    const auto end = headEnd(c->buffer);
    if (!end) {
        if (c->buffer.size() > options.maxHeadBytes) refuse(c, options.badRequest);
        return c != nullptr;
    }
    auto request = parseHead(std::string_view(c->buffer).substr(0, *end));
    c->buffer.erase(0, *end);
    if (!request) {
        refuse(c, options.badRequest);
        return c != nullptr;
    }
    std::unique_lock lock(mu);
    if (idleWorkers <= jobs.size()) {
        lock.unlock();
        refuse(c, options.busy);
        return c != nullptr;
    }
    serving.insert(c.get());
    jobs.push_back({std::move(c), std::move(*request)});
    lock.unlock();
    jobReady.notify_one();
    return false;
}

// Answers without waiting for the client and lets it read the answer before the connection goes:
// closing with its bytes unread would reset the connection and could lose the answer.
void Server::Impl::refuse(ConnectionPtr& c, const Response& answer) {
    const std::string message = responseHead(answer, false) + answer.body;
    if (net::writeSome(c->socket, message.data(), message.size()) !=
        static_cast<long>(message.size())) {
        c.reset();
        return;
    }
    c->socket.shutdownWrite();
    c->buffer.clear();
    c->drainUntil = Clock::now() + drainTime;
}

void Server::Impl::expire() {
    const auto now = Clock::now();
    std::erase_if(waiting, [&](const ConnectionPtr& c) {
        if (c->drainUntil) return now >= *c->drainUntil;
        if (c->headStarted) return now >= *c->headStarted + options.headTime;
        return now >= c->idleSince + options.idleTime;
    });
}

void Server::Impl::workLoop() {
    for (;;) {
        std::unique_lock lock(mu);
        ++idleWorkers;
        jobReady.wait(lock, [&] { return stopping || !jobs.empty(); });
        --idleWorkers;
        if (jobs.empty()) return;
        Job job = std::move(jobs.front());
        jobs.pop_front();
        lock.unlock();
        serve(job);
    }
}

void Server::Impl::serve(Job& job) {
    Connection& c = *job.connection;
    Request& request = job.request;
    const Framing framing = framingOf(request);
    bool keepAlive = wantsKeepAlive(request);
    bool bodyRead = framing.kind == Framing::Kind::none;
    Response response;
    Plan plan;
    try {
        if (framing.kind != Framing::Kind::invalid) plan = planner(request);
    } catch (...) {
        plan.answer = internalError();
    }
    if (framing.kind == Framing::Kind::invalid ||
        (!plan.answer && framing.kind == Framing::Kind::length &&
         framing.length > plan.bodyLimit)) {
        response = options.badRequest;
    } else if (plan.answer) {
        response = std::move(*plan.answer);
    } else if (auto body = readBody(c, request, framing, plan.bodyLimit)) {
        bodyRead = true;
        request.body = std::move(*body);
        try {
            plan.handle(request, response);
        } catch (...) {
            response = internalError();
        }
    } else {
        response = options.badRequest;
    }
    keepAlive = keepAlive && bodyRead;
    const std::string head = responseHead(response, keepAlive);
    const auto deadline = Clock::now() + options.writeTime;
    const bool withBody = request.method != "HEAD" && statusHasBody(response.status);
    const bool written = writeAll(c.socket, head, deadline) &&
                         (!withBody || writeAll(c.socket, response.body, deadline));
    finish(std::move(job.connection), keepAlive && written, bodyRead);
}

std::optional<std::string> Server::Impl::readBody(Connection& c, const Request& request,
                                                  const Framing& framing, std::size_t limit) {
    if (framing.kind == Framing::Kind::none) return std::string();
    const auto deadline = Clock::now() + options.bodyTime;
    if (hasToken(request.header("Expect").value_or(""), "100-continue") &&
        !writeAll(c.socket, "HTTP/1.1 100 Continue\r\n\r\n", deadline))
        return std::nullopt;
    if (framing.kind == Framing::Kind::length) {
        while (c.buffer.size() < framing.length)
            if (!readMore(c, deadline)) return std::nullopt;
        std::string body = c.buffer.substr(0, framing.length);
        c.buffer.erase(0, framing.length);
        return body;
    }
    ChunkedDecoder decoder(limit);
    for (;;) {
        switch (decoder.feed(c.buffer)) {
            case ChunkedDecoder::State::done:
                return std::move(decoder.body());
            case ChunkedDecoder::State::more:
                if (!readMore(c, deadline)) return std::nullopt;
                break;
            default:
                return std::nullopt;
        }
    }
}

// A connection kept alive, or one whose client may still be sending a body nobody reads, goes back
// to the reader: the first to wait for its next request, the other to close once the client has
// taken the answer.
void Server::Impl::finish(ConnectionPtr connection, bool keepAlive, bool bodyRead) {
    std::lock_guard lock(mu);
    serving.erase(connection.get());
    if (stopping || (!keepAlive && bodyRead)) return;
    if (!keepAlive) {
        connection->socket.shutdownWrite();
        connection->drainUntil = Clock::now() + drainTime;
    }
    returned.push_back(std::move(connection));
    waker.wake();
}

}  // namespace http
