/*
 * Tests the shared HTTP client of util::http against local httplib servers started through
 * Loopback. The fixture registers handlers that echo what arrived, redirect, hold an answer back
 * or return a given number of bytes. Each test sends Request values through send and checks either
 * the Response or the Error kind. Together they cover methods, headers and bodies, redirects,
 * error statuses, time limits, deadlines and cancelling, body caps, many threads at once, failed
 * connections, malformed requests and a proxy taken from the environment.
 */
#include "util/http_client.h"

#include "loopback.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <future>
#include <thread>

namespace {

using testing_loopback::Loopback;

using namespace std::chrono_literals;
using util::http::Context;
using util::http::Error;
using util::http::Request;

// Every test goes through the one shared client; a default Context is passed when the test gives
// none.
std::expected<util::http::Response, Error> send(Request request, Context context = {}) {
    return util::http::sharedClient().send(context, request);
}

// A port that was just free; nothing listens on it.
int freePort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Binding to port 0 lets the system pick a free port, read back by getsockname; closing
    // without listening leaves nothing there, so connecting is refused.
    bind(fd, reinterpret_cast<sockaddr*>(&address), length);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

// What the server saw, echoed back as lines.
void echo(const httplib::Request& req, httplib::Response& res) {
    res.status = 201;
    res.set_header("X-Echo-Method", req.method);
    res.set_header("X-Echo-Type", req.has_header("Content-Type")
                                      ? req.get_header_value("Content-Type")
                                      : "(none)");
    res.set_header("X-Echo-Auth", req.get_header_value("Authorization"));
    res.set_header("X-Echo-Length", req.has_header("Content-Length")
                                        ? req.get_header_value("Content-Length")
                                        : "(none)");
    res.set_content(req.body, "application/octet-stream");
}

class HttpClient : public testing::Test {
  protected:
    void SetUp() override {
        for (const char* path : {"/echo"}) {
            server.server.Get(path, echo);
            server.server.Post(path, echo);
            server.server.Patch(path, echo);
            server.server.Put(path, echo);
            server.server.Delete(path, echo);
        }
        // A 302 carrying its own marker header, so a test can tell it got this answer rather than
        // the echo it points to.
        server.server.Get("/moved", [](const httplib::Request&, httplib::Response& res) {
            res.set_header("X-Hop", "first");
            res.set_redirect("/echo", 302);
        });
        // Answers only once server.holdUntilReleased returns, which the limit tests rely on to end
        // the request first.
        server.server.Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
            server.holdUntilReleased();
            res.set_content("late", "text/plain");
        });
        // Returns n bytes of x, with the status from the optional status parameter, so the cap
        // tests set both size and status.
        server.server.Get("/bytes", [](const httplib::Request& req, httplib::Response& res) {
            if (req.has_param("status")) res.status = std::stoi(req.get_param_value("status"));
            res.set_content(std::string(std::stoul(req.get_param_value("n")), 'x'), "text/plain");
        });
        server.start();
    }
    Loopback server;
};

}  // namespace

TEST_F(HttpClient, SendsMethodHeadersAndBodyAndReadsTheAnswer) {
    struct Case {
        std::string method;
        std::optional<std::string> body;
        std::vector<util::http::Header> headers;
        std::string seenType, seenLength;
    };
    // The explicit length keeps the bytes after the zero byte, six in all.
    const std::string binary("a\0b\r\n\xff", 6);
    // A request with no body sends no Content-Length for GET and DELETE but 0 for POST; the PATCH
    // header name in lower case reaches the server all the same.
    const Case cases[] = {
        {"GET", std::nullopt, {}, "(none)", "(none)"},
        {"POST", std::nullopt, {}, "(none)", "0"},
        {"POST",
         R"({"name":"x"})",
         {{"Content-Type", "application/json"}},
         "application/json",
         "12"},
        {"PATCH",
         binary,
         {{"content-type", "application/octet-stream"}},
         "application/octet-stream",
         "6"},
        {"PUT", "plain", {}, "(none)", "5"},
        {"DELETE", std::nullopt, {}, "(none)", "(none)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method + (c.body ? " with a body" : ""));
        auto headers = c.headers;
        headers.push_back({"Authorization", "Bearer abc"});
        auto answer = send(
            {.method = c.method, .url = server.url("/echo"), .headers = headers, .body = c.body});
        ASSERT_TRUE(answer) << answer.error().text;
        EXPECT_EQ(answer->status, 201);
        // The lookups use three different cases, so header matches names without regard to case.
        EXPECT_EQ(answer->header("x-echo-method"), c.method);
        EXPECT_EQ(answer->header("X-ECHO-TYPE"), c.seenType);
        EXPECT_EQ(answer->header("X-Echo-Length"), c.seenLength);
        EXPECT_EQ(answer->header("X-Echo-Auth"), "Bearer abc");
        EXPECT_EQ(answer->body, c.body.value_or(""));
        // This is the answer's own Content-Type, set by echo, not the request's.
        EXPECT_EQ(answer->header("Content-Type"), "application/octet-stream");
        EXPECT_EQ(answer->header("X-Absent"), std::nullopt);
    }
}

// Requests carry keys; a redirect must not take them to another address.
TEST_F(HttpClient, ARedirectIsTheAnswerAndIsNotFollowed) {
    auto answer = send({.url = server.url("/moved"), .headers = {{"Authorization", "Bearer k"}}});
    ASSERT_TRUE(answer) << answer.error().text;
    EXPECT_EQ(answer->status, 302);
    EXPECT_EQ(answer->header("Location"), "/echo");
    EXPECT_EQ(answer->header("X-Hop"), "first");
    // No echo header means /echo was never asked, so the key never left with the redirect.
    EXPECT_EQ(answer->header("X-Echo-Auth"), std::nullopt);
}

TEST_F(HttpClient, ErrorAnswersAreAnswersNotFailures) {
    // No handler matches /nowhere; the 404 comes back as an answer.
    auto answer = send({.url = server.url("/nowhere")});
    ASSERT_TRUE(answer) << answer.error().text;
    EXPECT_EQ(answer->status, 404);
}

TEST_F(HttpClient, StopsAtTheTimeLimitTheDeadlineOrTheCallersCancel) {
    std::vector<std::future<void>> cancellers;
    // The future is kept in cancellers because a std::async future waits for its task when
    // destroyed; the test relies on the copied Context cancelling the request made with the one
    // returned.
    auto cancelledIn = [&](std::chrono::milliseconds delay) {
        Context context;
        cancellers.push_back(std::async(std::launch::async, [context, delay] {
            std::this_thread::sleep_for(delay);
            context.cancel();
        }));
        return context;
    };
    struct Case {
        std::string name;
        std::chrono::milliseconds timeLimit;
        std::function<Context()> context;  // made when the case starts
        Error::Kind kind;
        std::chrono::milliseconds waited;  // the least time the request ran before it stopped
    };
    // Each limit is 300 ms against 60 s for the other, so the shorter decides the kind; at least
    // 250 ms must pass, leaving room for timer slack, and a deadline already past stops at once.
    const Case cases[] = {
        {"own time limit", 300ms, [] { return Context::withTimeout(60s); }, Error::Kind::timeLimit,
         250ms},
        {"caller's deadline", 60s, [] { return Context::withTimeout(300ms); },
         Error::Kind::deadline, 250ms},
        {"cancelled while waiting", 60s, [&] { return cancelledIn(300ms); }, Error::Kind::cancelled,
         250ms},
        {"deadline already passed", 60s, [] { return Context::withTimeout(-1s); },
         Error::Kind::deadline, 0ms},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Context context = c.context();
        const auto start = std::chrono::steady_clock::now();
        auto answer = send({.url = server.url("/slow"), .timeLimit = c.timeLimit}, context);
        const auto took = std::chrono::steady_clock::now() - start;
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error().kind, c.kind) << answer.error().text;
        EXPECT_FALSE(answer.error().text.empty());
        EXPECT_GE(took, c.waited);
        // Shows the request stopped near its limit rather than waiting for the slow answer.
        EXPECT_LT(took, 2500ms);
    }
}

TEST_F(HttpClient, RefusesAnAnswerLongerThanTheCap) {
    // 1000 bytes fit a cap of 1000 exactly; 1001 are refused, and the error keeps the status and
    // names the cap.
    auto exact = send({.url = server.url("/bytes?n=1000"), .maxBody = 1000});
    ASSERT_TRUE(exact) << exact.error().text;
    EXPECT_EQ(exact->body.size(), 1000u);

    auto over = send({.url = server.url("/bytes?n=1001"), .maxBody = 1000});
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().kind, Error::Kind::tooLarge);
    EXPECT_EQ(over.error().status, 200);
    EXPECT_THAT(over.error().text, testing::HasSubstr("1000 bytes"));

    // A refusal's body has a bound of its own, and only a refusal's.
    const struct {
        std::string status;
        bool read;
    } answers[] = {{"200", true}, {"404", false}, {"500", false}, {"201", false}};
    // With maxBody 2000 and maxRefusalBody 1000, 1001 bytes are read only at 200; 201, 404 and 500
    // all fall under the smaller bound.
    for (const auto& a : answers) {
        auto answer = send({.url = server.url("/bytes?n=1001&status=" + a.status),
                            .maxBody = 2000,
                            .maxRefusalBody = 1000});
        ASSERT_EQ(answer.has_value(), a.read) << a.status;
        if (!answer) {
            EXPECT_EQ(answer.error().kind, Error::Kind::tooLarge);
            EXPECT_EQ(std::to_string(answer.error().status), a.status);
        }
    }
    // 1000 bytes at 403 fit that bound exactly.
    auto refusal = send(
        {.url = server.url("/bytes?n=1000&status=403"), .maxBody = 2000, .maxRefusalBody = 1000});
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->status, 403);

    // The default cap is the one Cloudflare answers are read with.
    auto large = send({.url = server.url("/bytes?n=" + std::to_string((32 << 20) + 1))});
    // (32 << 20) + 1 is 33554433 bytes, one over 32 MiB; with no maxBody given, the default cap
    // refuses it.
    ASSERT_FALSE(large);
    EXPECT_EQ(large.error().kind, Error::Kind::tooLarge);
}

TEST_F(HttpClient, ServesManyThreadsAtOnce) {
    std::vector<std::future<bool>> results;
    // Sixteen threads send five POSTs each through the shared client; each thread's body is its
    // own, so an answer crossed between threads is caught.
    for (int i = 0; i < 16; ++i)
        results.push_back(std::async(std::launch::async, [&, i] {
            const std::string body = "request " + std::to_string(i);
            for (int k = 0; k < 5; ++k) {
                auto answer = send({.method = "POST", .url = server.url("/echo"), .body = body});
                // Failures are returned, not asserted, so the checks run on the main thread
                // through the futures.
                if (!answer || answer->body != body) return false;
            }
            return true;
        }));
    for (auto& r : results) EXPECT_TRUE(r.get());
}

TEST(HttpClientFailures, ReportsARefusedConnectionAndMalformedRequests) {
    const int port = freePort();
    auto refused = send({.url = "http://127.0.0.1:" + std::to_string(port) + "/x"});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, Error::Kind::failed);
    EXPECT_FALSE(refused.error().text.empty());

    // A scheme other than http, text that is no URL and a header value with a line break must each
    // fail with kind failed and a message.
    for (const Request& bad : {
             Request{.url = "ftp://127.0.0.1/file"},
             Request{.url = "not a url"},
             Request{.url = "http://127.0.0.1:1/",
             .headers = {{"Authorization", "Bearer a\r\nX-Injected: 1"}}},
         }) {
        auto answer = send(bad);
        ASSERT_FALSE(answer) << bad.url;
        EXPECT_EQ(answer.error().kind, Error::Kind::failed);
        EXPECT_FALSE(answer.error().text.empty());
    }
}

// libcurl takes the proxy from the environment as every program on the system does; loopback
// services are reached directly all the same.
TEST(HttpClientProxy, GoesThroughTheProxyOfTheEnvironmentExceptForLoopback) {
    Loopback proxy;
    std::string seenTarget;
    // The proxy answers every request before routing and records the target, which for a proxied
    // request is the full URL.
    proxy.server.set_pre_routing_handler([&](const httplib::Request& req, httplib::Response& res) {
        seenTarget = req.target;
        res.set_content("via proxy", "text/plain");
        return httplib::Server::HandlerResponse::Handled;
    });
    proxy.start();
    Loopback direct;
    direct.server.Get("/here", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("direct", "text/plain");
    });
    direct.start();

    // Unset before any assertion, so a failing ASSERT cannot leave the proxy set for later tests.
    setenv("http_proxy", proxy.url("").c_str(), 1);
    // The test never resolves this host, so the answer can only come from the proxy.
    auto outside = send({.url = "http://store.example/path?q=1"});
    auto local = send({.url = direct.url("/here")});
    unsetenv("http_proxy");

    ASSERT_TRUE(outside) << outside.error().text;
    EXPECT_EQ(outside->body, "via proxy");
    EXPECT_EQ(seenTarget, "http://store.example/path?q=1");
    ASSERT_TRUE(local) << local.error().text;
    EXPECT_EQ(local->body, "direct");
}
