#pragma once
// Outbound HTTP (Cloudflare, Telegram, the stock app, updates). The only interface the rest of the
// program sees; one implementation per platform (libcurl here), so that nothing else names it.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <expected>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace util::http {

using Clock = std::chrono::steady_clock;

// The caller's bound on its outside work: a deadline, and a flag another thread may raise to give
// up at once. Copies share the flag.
class Context {
  public:
    // No deadline and nothing to cancel with.
    Context() = default;
    static Context withTimeout(Clock::duration timeout);

    Clock::time_point deadline() const { return deadline_; }
    void cancel() const;
    bool cancelled() const;

  private:
    Clock::time_point deadline_ = Clock::time_point::max();
    std::shared_ptr<std::atomic<bool>> cancelled_ = std::make_shared<std::atomic<bool>>(false);
};

struct Header {
    std::string name;
    std::string value;
};

struct Request {
    std::string method = "GET";
    std::string url = {};
    std::vector<Header> headers = {};
    // Without a body the request carries no Content-Type of its own either.
    std::optional<std::string> body = std::nullopt;
    // The whole exchange, answer included, must end within this time.
    std::chrono::milliseconds timeLimit = std::chrono::seconds(180);
    // A longer answer body is refused.
    std::size_t maxBody = 32u << 20;
    // The lower bound, when lower, for the body of an answer whose status is not 200: such a body
    // only says why, and is refused beyond it in the same way.
    std::size_t maxRefusalBody = std::numeric_limits<std::size_t>::max();
};

struct Response {
    int status = 0;
    // The headers of the answer, in the order received. Redirects are never followed: a 3xx is the
    // answer.
    std::vector<Header> headers;
    std::string body;

    // The first header of that name, compared without regard to ASCII case.
    std::optional<std::string_view> header(std::string_view name) const;
};

struct Error {
    enum class Kind {
        failed,     // no answer: no network, name not resolved, connection refused or dropped
        timeLimit,  // the request's own time limit ran out
        deadline,   // the caller's deadline passed
        cancelled,  // the caller gave up
        tooLarge,   // the answer body is longer than maxBody
    };
    Kind kind = Kind::failed;
    // The answer's status when one came (tooLarge, or a connection dropped mid-body); else 0.
    int status = 0;
    // Plain English for the log and for wrapping in a merchant's sentence; never holds the URL's
    // path or query, where some services carry keys.
    std::string text;
};

// Safe for use by many threads at once; connections are kept and reused between requests. A GET or
// HEAD that meets a kept connection the server has just closed is sent again on a new one; other
// methods always open a connection of their own and are never sent twice.
class Client {
  public:
    Client();
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    std::expected<Response, Error> send(const Context& context, const Request& request);

  private:
    struct Pool;
    std::unique_ptr<Pool> pool_;
};

// The one client of the process.
Client& sharedClient();

}  // namespace util::http
