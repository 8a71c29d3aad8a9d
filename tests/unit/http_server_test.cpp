/*
 * Drives an http::Server over real loopback sockets and checks how it frames request bodies,
 * refuses oversized or malformed input, drops slow heads and turns away excess load. The Served
 * fixture sets fixed 400 "bad" and 503 "busy" replies and binds a free port. It installs a planner
 * that caps every body at 16 bytes and echoes the method and body back. TearDown sets released
 * before stop, so a worker parked on "/hold" can leave its loop. Each test calls start with its
 * options first, then opens Wire connections to port.
 */
#include "http/server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "../wire.h"

namespace {

using namespace std::chrono_literals;
using wiretest::Wire;

// A server whose routes echo the request; "/hold" keeps its worker until released.
class Served : public testing::Test {
  protected:
    // Set by a test or by TearDown to let handlers in the "/hold" loop return; each handler checks
    // it on every 10 ms pass.
    std::atomic<bool> released = false;
    // Counts handlers that have entered "/hold", so a test can wait until both workers are taken
    // before probing the pool.
    std::atomic<int> holding = 0;
    std::unique_ptr<http::Server> server;
    int port = 0;

    // Options are taken by value and the fixed 400 "bad" and 503 "busy" replies overwrite them;
    // the tests compare against those bodies.
    void start(http::ServerOptions options) {
        options.badRequest.status = 400;
        options.badRequest.body = "bad";
        options.busy.status = 503;
        options.busy.body = "busy";
        server = std::make_unique<http::Server>(std::move(options));
        // Port 0 asks for any free port; a failed bind yields 0 through value_or, which the
        // assertion then rejects.
        port = server->bind("127.0.0.1", 0).value_or(0);
        ASSERT_GT(port, 0);
        // The planner sees only the request head, so its answer can come before any body is read,
        // as the "/early" case with a 64 MiB length shows.
        server->start([this](const http::Request& head) {
            http::Plan plan;
            // With a 16-byte cap, a 17-byte length, or a 16-byte chunk followed by one more, is
            // refused with 400.
            plan.bodyLimit = 16;
            if (head.path == "/early") plan.answer = http::Response{403, {}, "early"};
            plan.handle = [this](const http::Request& request, http::Response& response) {
                if (request.path == "/hold") ++holding;
                // Bounded to 1000 sleeps of 10 ms, so a handler that is never released still
                // returns after about ten seconds.
                for (int i = 0; request.path == "/hold" && !released && i < 1000; ++i)
                    std::this_thread::sleep_for(10ms);
                // Echoing the method and body shows exactly what the server framed, e.g. "POST
                // abcde" from chunks of 3 and 2 bytes.
                response.setContent(request.method + " " + request.body, "text/plain");
            };
            return plan;
        });
    }
    void TearDown() override {
        // Released before stop so a held handler leaves its loop at its next 10 ms check.
        released = true;
        if (server) server->stop();
    }
};

// The caller's extra headers must end in CRLF; the blank line goes before body, so an empty extra
// gives a request with no length headers at all.
std::string post(std::string_view path, std::string_view extra, std::string_view body = "") {
    return "POST " + std::string(path) + " HTTP/1.1\r\nHost: x\r\n" + std::string(extra) + "\r\n" +
           std::string(body);
}

}  // namespace

TEST_F(Served, ReadsBodiesByLengthChunksOrNoneAndKeepsTheConnection) {
    start({});
    Wire wire(port);
    const struct {
        std::string request;
        std::string body;
    } cases[] = {
        {post("/", "Content-Length: 5\r\n", "hello"), "POST hello"},
        {post("/", "Transfer-Encoding: chunked\r\n", "3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n"),
         "POST abcde"},
        {post("/", ""), "POST "},  // no length: an empty body
        {post("/", "Expect: 100-continue\r\nContent-Length: 2\r\n", "ok"), "POST ok"},
        {"BREW / HTTP/1.1\r\nHost: x\r\n\r\n", "BREW "},  // any method reaches the application
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(wire.send(c.request));
        auto reply = wire.answer();
        // The Expect: 100-continue case may first get an interim 100; the final answer follows on
        // the same connection.
        if (reply.status == 100) reply = wire.answer();
        EXPECT_EQ(reply.status, 200) << c.request;
        EXPECT_EQ(reply.body, c.body) << c.request;
    }
    // Two requests sent at once are answered in order on the same connection.
    ASSERT_TRUE(wire.send(post("/", "Content-Length: 1\r\n", "a") +
                          post("/", "Content-Length: 1\r\n", "b")));
    EXPECT_EQ(wire.answer().body, "POST a");
    EXPECT_EQ(wire.answer().body, "POST b");
}

TEST_F(Served, RefusesBodiesBeyondTheLimitWithoutReadingThem) {
    start({});
    const struct {
        std::string request;
        int status;
    } cases[] = {
        {post("/", "Content-Length: 67108864\r\n"), 400},  // answered before any body byte
        {post("/", "Content-Length: 17\r\n", std::string(17, 'x')), 400},
        {post("/", "Transfer-Encoding: chunked\r\n", "10\r\n" + std::string(16, 'x') + "\r\n1\r\n"),
         400},
        {post("/", "Transfer-Encoding: chunked\r\n", "zz\r\n"), 400},
        {post("/", "Transfer-Encoding: gzip\r\n"), 400},
        {post("/", "Content-Length: 1\r\nTransfer-Encoding: chunked\r\n"), 400},
        {post("/", "Content-Length: 1\r\nContent-Length: 1\r\n", "x"), 400},
        {post("/", "Content-Length: -1\r\n"), 400},
        {post("/early", "Content-Length: 67108864\r\n"), 403},  // the application answers first
        {"NOT HTTP\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nX: " + std::string(70 * 1024, 'a'), 400},  // head too large
    };
    // Each case gets its own connection because every one is expected to end with the server
    // closing it.
    for (const auto& c : cases) {
        Wire wire(port);
        ASSERT_TRUE(wire.send(c.request));
        // The 2 s bound matters for the 64 MiB length: the reply must arrive without the client
        // ever sending a body byte.
        const auto reply = wire.answer(2s);
        EXPECT_EQ(reply.status, c.status) << c.request.substr(0, 80);
        EXPECT_TRUE(wire.closedWithin(3s)) << c.request.substr(0, 80);
    }
}

TEST_F(Served, SlowHeadsHoldNoWorkerAndAreDroppedAtTheirDeadline) {
    // Two workers and a 400 ms head deadline: 40 trickling connections would starve the pool if a
    // partial head kept a worker.
    http::ServerOptions options;
    options.workers = 2;
    options.headTime = 400ms;
    start(options);
    // Far more connections than workers, each sending its head a byte at a time.
    std::vector<std::unique_ptr<Wire>> slow;
    for (int i = 0; i < 40; ++i) {
        slow.push_back(std::make_unique<Wire>(port));
        ASSERT_TRUE(slow.back()->send("G"));
    }
    // Each round of about 100 ms feeds every slow head one more byte, while a complete request
    // must still be served within 1 s. The heads stop at "GEEE" and never complete, so each must
    // be closed once its deadline passes.
    for (int round = 0; round < 3; ++round) {
        for (auto& w : slow) w->send("E");
        Wire wire(port);
        ASSERT_TRUE(wire.send("GET / HTTP/1.1\r\nHost: x\r\n\r\n"));
        EXPECT_EQ(wire.answer(1s).status, 200) << round;
        std::this_thread::sleep_for(100ms);
    }
    for (auto& w : slow) EXPECT_TRUE(w->closedWithin(2s));
}

// Both workers are parked in "/hold" before the third request, so its 503 must come at once rather
// than after a wait in a queue.
TEST_F(Served, AFullPoolAnswersBusyAtOnce) {
    http::ServerOptions options;
    options.workers = 2;
    start(options);
    std::vector<std::unique_ptr<Wire>> held;
    for (int i = 0; i < 2; ++i) {
        held.push_back(std::make_unique<Wire>(port));
        ASSERT_TRUE(held.back()->send("GET /hold HTTP/1.1\r\nHost: x\r\n\r\n"));
    }
    while (holding < 2) std::this_thread::sleep_for(10ms);
    Wire late(port);
    ASSERT_TRUE(late.send("GET / HTTP/1.1\r\nHost: x\r\n\r\n"));
    const auto reply = late.answer(1s);
    EXPECT_EQ(reply.status, 503);
    EXPECT_EQ(reply.body, "busy");
    // Releasing lets both held requests finish with 200, and a new connection afterwards shows the
    // pool serves again.
    released = true;
    for (auto& w : held) EXPECT_EQ(w->answer().status, 200);
    Wire after(port);
    ASSERT_TRUE(after.send("GET / HTTP/1.1\r\nHost: x\r\n\r\n"));
    EXPECT_EQ(after.answer().status, 200);
}

TEST_F(Served, ConnectionsBeyondTheLimitAreTurnedAway) {
    http::ServerOptions options;
    options.maxConnections = 3;
    start(options);
    std::vector<std::unique_ptr<Wire>> open;
    for (int i = 0; i < 3; ++i) open.push_back(std::make_unique<Wire>(port));
    // The pause gives the server time to accept all three connections before the fourth one
    // arrives.
    std::this_thread::sleep_for(100ms);
    Wire extra(port);
    // The extra connection sends nothing; the 503 must arrive without any request.
    EXPECT_EQ(extra.answer(1s).status, 503);
    // Closing all three and pausing frees their slots, so the next connection is served normally.
    open.clear();
    std::this_thread::sleep_for(100ms);
    Wire later(port);
    ASSERT_TRUE(later.send("GET / HTTP/1.1\r\nHost: x\r\n\r\n"));
    EXPECT_EQ(later.answer().status, 200);
}
