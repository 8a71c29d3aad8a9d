#include "core/api.h"

#include <algorithm>
#include <memory>

#include "util/crypto.h"

namespace core::api {

namespace {

std::vector<std::string_view> splitPath(std::string_view path) {
    std::vector<std::string_view> segments;
    if (path.starts_with('/')) path.remove_prefix(1);
    for (;;) {
        const auto slash = path.find('/');
        segments.push_back(path.substr(0, slash));
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    return segments;
}

// The value of one cookie among all Cookie headers; nullopt when absent.
std::optional<std::string> cookieValue(const httplib::Request& http, std::string_view name) {
    const std::size_t count = http.get_header_value_count("Cookie");
    for (std::size_t i = 0; i < count; ++i) {
        const std::string value = http.get_header_value("Cookie", i);
        std::string_view header = value;
        while (!header.empty()) {
            const auto end = header.find(';');
            std::string_view pair = header.substr(0, end);
            header = end == std::string_view::npos ? std::string_view() : header.substr(end + 1);
            while (pair.starts_with(' ')) pair.remove_prefix(1);
            const auto eq = pair.find('=');
            if (eq != std::string_view::npos && pair.substr(0, eq) == name)
                return std::string(pair.substr(eq + 1));
        }
    }
    return std::nullopt;
}

constexpr std::size_t workers = 64;
constexpr time_t readHeaderTimeoutSeconds = 10;
// Above every per-route limit (pictures travel as JSON data URLs); routes apply their own.
constexpr std::size_t bodyCeiling = 64u << 20;

}  // namespace

void writeOK(Reply& reply, const util::json::Value& value) {
    reply.status = 200;
    reply.set_content(util::json::encode(value) + "\n", "application/json");
}

void writeErr(Reply& reply, int status, std::string_view message) {
    reply.status = status;
    reply.set_content(util::json::encode({{"error", message}}) + "\n", "application/json");
}

void writePlain(Reply& reply, int status, std::string_view text) {
    reply.status = status;
    reply.set_content(std::string(text) + "\n", "text/plain; charset=utf-8");
}

void writeNotFound(Reply& reply) {
    writePlain(reply, 404, "404 page not found");
}

std::optional<util::json::Value> decodeValue(Reply& reply, const Request& request,
                                             std::size_t limit) {
    const std::string& body = request.http.body;
    std::optional<util::json::Value> value;
    if (!body.empty() && body.size() <= limit) value = util::json::parse(body);
    if (!value) writeErr(reply, 400, badRequest);
    return value;
}

void Router::add(std::string method, std::string_view pattern, Handler handler) {
    Route route{std::move(method), {}, std::move(handler)};
    for (auto part : splitPath(pattern)) {
        const bool wild = part.starts_with('{') && part.ends_with('}');
        const bool rest = wild && part.ends_with("...}");
        route.segments.push_back({rest   ? Kind::rest
                                  : wild ? Kind::wild
                                         : Kind::literal,
                                  std::string(part)});
    }
    routes_.push_back(std::move(route));
}

bool Router::match(const Route& route, const std::vector<std::string_view>& path,
                   std::vector<std::string>& params) {
    params.clear();
    for (std::size_t i = 0; i < route.segments.size(); ++i) {
        const Segment& segment = route.segments[i];
        if (segment.kind == Kind::rest) {
            std::string rest;
            for (std::size_t k = i; k < path.size(); ++k)
                rest += (k > i ? "/" : "") + std::string(path[k]);
            params.push_back(std::move(rest));
            return true;
        }
        if (i >= path.size()) return false;
        if (segment.kind == Kind::literal && path[i] != segment.text) return false;
        if (segment.kind == Kind::wild) {
            if (path[i].empty()) return false;
            params.emplace_back(path[i]);
        }
    }
    return route.segments.size() == path.size();
}

void Router::dispatch(const httplib::Request& http, Reply& reply) const {
    const auto path = splitPath(http.path);
    const Route* best = nullptr;
    std::vector<Kind> bestKinds;
    std::vector<std::string> params, bestParams;
    for (const auto& route : routes_) {
        if (route.method != http.method || !match(route, path, params)) continue;
        std::vector<Kind> kinds;
        for (const auto& s : route.segments) kinds.push_back(s.kind);
        // Literal (lowest) before wild before rest, deciding at the first segment that differs.
        if (!best || kinds < bestKinds) {
            best = &route;
            bestKinds = std::move(kinds);
            bestParams = params;
        }
    }
    if (best) return best->handler(Request{http, std::move(bestParams)}, reply);
    if (http.method == "GET" && fallback_) return fallback_(Request{http, {}}, reply);
    writePlain(reply, 405, "Method Not Allowed");
}

Guard::Guard(int port, std::string token)
    : host127_("127.0.0.1:" + std::to_string(port)),
      hostLocal_("localhost:" + std::to_string(port)),
      token_(std::move(token)) {}

bool Guard::allowedHost(std::string_view host) const {
    return host == host127_ || host == hostLocal_;
}

bool Guard::admit(const httplib::Request& http, Reply& reply) const {
    auto forbid = [&] {
        writePlain(reply, 403, "forbidden");
        return false;
    };
    if (http.get_header_value_count("Host") != 1 || !allowedHost(http.get_header_value("Host")))
        return forbid();
    if (http.method == "GET" && http.path == "/" && http.has_param("t") &&
        util::crypto::constantTimeEqual(http.get_param_value("t"), token_)) {
        reply.status = 302;
        reply.set_header("Location", "/");
        reply.set_header("Set-Cookie", std::string(sessionCookie) + "=" + token_ +
                                           "; Path=/; HttpOnly; SameSite=Strict");
        return false;
    }
    const auto cookie = cookieValue(http, sessionCookie);
    if (!cookie || !util::crypto::constantTimeEqual(*cookie, token_)) return forbid();
    if (http.method == "GET") return true;
    std::string origin = http.get_header_value("Origin");
    if (origin.starts_with("http://")) origin.erase(0, 7);
    const std::string type = http.get_header_value("Content-Type");
    if (!allowedHost(origin) || !type.starts_with("application/json")) return forbid();
    return true;
}

void serve(httplib::Server& server, Router router, Guard guard) {
    server.new_task_queue = [] { return new httplib::ThreadPool(workers); };
    server.set_read_timeout(readHeaderTimeoutSeconds, 0);
    server.set_payload_max_length(bodyCeiling);
    // The guard runs before a body is read, so a refused request costs nothing more.
    server.set_pre_routing_handler(
        [guard = std::move(guard)](const httplib::Request& http, Reply& reply) {
            return guard.admit(http, reply) ? httplib::Server::HandlerResponse::Unhandled
                                            : httplib::Server::HandlerResponse::Handled;
        });
    auto shared = std::make_shared<const Router>(std::move(router));
    auto handler = [shared](const httplib::Request& http, Reply& reply) {
        shared->dispatch(http, reply);
    };
    server.Get(".*", handler);
    server.Post(".*", handler);
    server.Put(".*", handler);
    server.Patch(".*", handler);
    server.Delete(".*", handler);
    server.Options(".*", handler);
}

}  // namespace core::api
