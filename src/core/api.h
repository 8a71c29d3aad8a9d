#pragma once
// The frame of the local API: routes, the request guard and the answer forms that every handler
// uses. cpp-httplib carries the bytes; everything the program decides is here.
#include <httplib.h>

#include <cstddef>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.h"

namespace core::api {

using Reply = httplib::Response;

struct Request {
    const httplib::Request& http;
    // Values of the wild segments, in pattern order; a rest-of-path wild card gives the rest.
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

void writeOK(Reply& reply, const util::json::Value& value);
void writeErr(Reply& reply, int status, std::string_view message);
inline void writeFailure(Reply& reply, const Failure& f) {
    writeErr(reply, f.status, f.message);
}
void writePlain(Reply& reply, int status, std::string_view text);
void writeNotFound(Reply& reply);

// The body as one JSON value, at most `limit` bytes. An empty, oversized or malformed body answers
// 400 and gives nullopt; the handler then stops.
std::optional<util::json::Value> decodeValue(Reply& reply, const Request& request,
                                             std::size_t limit);

// The body read into target; false after answering 400 when it does not fit target's types.
template <class T>
bool decode(Reply& reply, const Request& request, std::size_t limit, T& target) {
    auto value = decodeValue(reply, request, limit);
    if (!value) return false;
    if (read(*value, target)) return true;
    writeErr(reply, 400, badRequest);
    return false;
}

class Router {
  public:
    // Patterns are paths whose segments may be "{name}" (one whole segment) or, last, "{name...}"
    // (the rest of the path). Where several routes match, literal segments win over wild ones.
    void add(std::string method, std::string_view pattern, Handler handler);
    // Serves every GET that no route takes.
    void fallback(Handler handler) { fallback_ = std::move(handler); }

    void dispatch(const httplib::Request& http, Reply& reply) const;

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
    };
    static bool match(const Route& route, const std::vector<std::string_view>& path,
                      std::vector<std::string>& params);

    std::vector<Route> routes_;
    Handler fallback_;
};

// Who may talk to the local API: the page of this program's window, and nothing else.
class Guard {
  public:
    Guard(int port, std::string token);
    // True when the request may go on to the routes; otherwise the refusal or the token hand-over
    // has been answered.
    bool admit(const httplib::Request& http, Reply& reply) const;

  private:
    bool allowedHost(std::string_view host) const;

    std::string host127_, hostLocal_, token_;
};

inline constexpr std::string_view sessionCookie = "pralunepages_session";

// Runs every request of server through the guard, then the router, on a pool of workers large
// enough that long publishes and slow outside services never hold up the page's other requests.
void serve(httplib::Server& server, Router router, Guard guard);

}  // namespace core::api
