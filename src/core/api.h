#pragma once
// The frame of the local API: routes, the request guard and the answer forms that every handler
// uses. The HTTP server carries the bytes; everything the program decides is here.
#include <cstddef>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "http/server.h"
#include "util/json.h"

namespace core::api {

using Reply = http::Response;

struct Request {
    const http::Request& http;
    // Values of the wild segments, unescaped and checked, in pattern order; a rest-of-path wild
    // card gives the rest.
    std::vector<std::string> params;

    const std::string& param(std::size_t i) const { return params.at(i); }
};

using Handler = std::function<void(const Request&, Reply&)>;

// A failure of a handler step: its HTTP status and the message shown to the merchant as it stands.
struct Failure {
    int status;
    std::string message;
};
template <class T>
using Result = std::expected<T, Failure>;

inline constexpr std::string_view badRequest = "طلب غير صالح";
// The body limit of routes that name none: their body, if any, is not read.
inline constexpr std::size_t smallBody = 4096;

void writeOK(Reply& reply, const util::json::Value& value);
void writeErr(Reply& reply, int status, std::string_view message);
inline void writeFailure(Reply& reply, const Failure& f) {
    writeErr(reply, f.status, f.message);
}
void writePlain(Reply& reply, int status, std::string_view text);
void writeNotFound(Reply& reply);

// The body as one JSON value; the route's limit has already held it while it was read. An empty or
// malformed body answers 400 and gives nullopt; the handler then stops.
std::optional<util::json::Value> decodeValue(Reply& reply, const Request& request);

// The body read into target; false after answering 400 when it does not fit target's types.
template <class T>
bool decode(Reply& reply, const Request& request, T& target) {
    auto value = decodeValue(reply, request);
    if (!value) return false;
    if (read(*value, target)) return true;
    writeErr(reply, 400, badRequest);
    return false;
}

class Router {
  public:
    // Patterns are paths whose segments may be "{name}" (one whole segment) or, last, "{name...}"
    // (the rest of the path). Where several routes match, literal segments win over wild ones. The
    // route's body is refused unread when it is longer than bodyLimit.
    void add(std::string method, std::string_view pattern, Handler handler,
             std::size_t bodyLimit = smallBody);
    // Serves every GET that no route takes.
    void fallback(Handler handler) { fallback_ = std::move(handler); }

    // The route that takes the request, decided from its head. A path value that could name
    // something other than itself (".", "..", a slash, a backslash, a control character) is
    // refused before any handler sees it: 404 for a GET, 400 "طلب غير صالح" otherwise.
    http::Plan plan(const http::Request& head) const;

  private:
    enum class Kind { literal, wild, rest };
    struct Segment {
        Kind kind;
        std::string text;
    };
    struct Route {
        std::string method;
        std::vector<Segment> segments;
        Handler handler;
        std::size_t bodyLimit;
    };
    static bool match(const Route& route, const std::vector<std::string>& path,
                      std::vector<std::string>& params);

    std::vector<Route> routes_;
    Handler fallback_;
};

// Who may talk to the local API: the page of this program's window, and nothing else.
class Guard {
  public:
    Guard(int port, std::string token);
    // The refusal or the token hand-over to answer with; nullopt when the request may go on to the
    // routes.
    std::optional<Reply> check(const http::Request& http) const;
    // The session cookie's name holds the port: cookies do not tell ports apart, and another
    // program on 127.0.0.1 could otherwise set one of the same name.
    const std::string& cookieName() const { return cookie_; }

  private:
    bool allowedHost(std::string_view host) const;
    bool hasSession(const http::Request& http) const;

    std::string host127_, hostLocal_, token_, cookie_;
};

inline constexpr std::string_view sessionCookie = "pralunepages_session";

// Every request through the guard, then the router.
http::Planner planner(Router router, Guard guard);
// The server's own answers in the frame's forms: 400 "طلب غير صالح" and 503.
http::ServerOptions serverOptions();

}  // namespace core::api
