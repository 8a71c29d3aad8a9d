#pragma once
// The local API's routes: method and path patterns, the body each route takes, and the checks every
// path value passes before a handler sees it.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "http/server.h"

namespace http {

using Handler = std::function<void(const Request&, Response&)>;

// The body limit of routes that name none: their body, if any, is not read.
inline constexpr std::size_t smallBody = 4096;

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
    Plan plan(const Request& head) const;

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

}  // namespace http
