/*
 * Decides, from a request head alone, how the local API answers. planner runs every request
 * through Guard::check and then Router::plan. plan turns the path into unescaped segments, picks
 * the most literal matching route of the request's method, and returns an http::Plan holding
 * either a finished answer or a handler with its body limit. The write* functions give every
 * answer its form: JSON for data and errors, plain text for 403, 404 and 405. The plans' handlers
 * point into the one Router that planner keeps in a shared_ptr.
 */
#include "core/api.h"

#include <algorithm>
#include <memory>

#include "util/crypto.h"
#include "util/text.h"

namespace core::api {

namespace {

// Splits on every slash after dropping one leading slash, keeping empty segments. Example:
// "/a//b/" gives "a", "", "b", ""; "/" gives a single empty segment.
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

// Each segment unescaped; nullopt when one is badly escaped.
std::optional<std::vector<std::string>> decodedPath(std::string_view path) {
    std::vector<std::string> segments;
    // Splitting comes before unescaping, so an escaped slash (%2F) stays inside one segment, where
    // the safety checks in plan can see it.
    for (auto raw : splitPath(path)) {
        auto segment = http::percentDecode(raw);
        if (!segment) return std::nullopt;
        segments.push_back(std::move(*segment));
    }
    return segments;
}

Reply refusal(int status, std::string_view message) {
    Reply reply;
    writeErr(reply, status, message);
    return reply;
}

http::Plan answer(Reply reply) {
    // A ready answer with no handler and a body limit of zero.
    return {.answer = std::move(reply), .bodyLimit = 0, .handle = {}};
}

// A path value that cannot be what it names: nothing to find for a GET, a malformed request for
// anything else.
http::Plan refusePath(const http::Request& head) {
    Reply reply;
    if (head.method == "GET")
        writeNotFound(reply);
    else
        writeErr(reply, 400, badRequest);
    return answer(std::move(reply));
}

// A rest of the path may hold empty segments (a trailing slash) but no other unsafe one.
bool safeRest(const std::vector<std::string>& path, std::size_t from) {
    // from never exceeds path.size(): each segment before a rest segment had to match an existing
    // path segment.
    return std::all_of(path.begin() + static_cast<std::ptrdiff_t>(from), path.end(),
                       [](const std::string& s) { return s.empty() || util::isPlainName(s); });
}

}  // namespace

void writeOK(Reply& reply, const util::json::Value& value) {
    reply.status = 200;
    reply.setContent(util::json::encode(value) + "\n", "application/json");
}

void writeErr(Reply& reply, int status, std::string_view message) {
    reply.status = status;
    reply.setContent(util::json::encode({{"error", message}}) + "\n", "application/json");
}

void writePlain(Reply& reply, int status, std::string_view text) {
    reply.status = status;
    reply.setContent(std::string(text) + "\n", "text/plain; charset=utf-8");
}

void writeNotFound(Reply& reply) {
    writePlain(reply, 404, "404 page not found");
}

std::optional<util::json::Value> decodeValue(Reply& reply, const Request& request) {
    const std::string& body = request.http.body;
    std::optional<util::json::Value> value;
    // An empty body is never parsed and counts as malformed, just like unparseable JSON.
    if (!body.empty()) value = util::json::parse(body);
    if (!value) writeErr(reply, 400, badRequest);
    return value;
}

void Router::add(std::string method, std::string_view pattern, Handler handler,
                 std::size_t bodyLimit) {
    Route route{std::move(method), {}, std::move(handler), bodyLimit};
    for (auto part : splitPath(pattern)) {
        // A segment is wild only when braces wrap it whole; "{name...}" is the rest kind. match
        // stops at a rest segment, so any pattern text after it is ignored.
        const bool wild = part.starts_with('{') && part.ends_with('}');
        const bool rest = wild && part.ends_with("...}");
        route.segments.push_back({rest   ? Kind::rest
                                  : wild ? Kind::wild
                                         : Kind::literal,
                                  std::string(part)});
    }
    routes_.push_back(std::move(route));
}

bool Router::match(const Route& route, const std::vector<std::string>& path,
                   std::vector<std::string>& params) {
    // One params vector is reused for every candidate route in plan, so it starts empty each time.
    params.clear();
    for (std::size_t i = 0; i < route.segments.size(); ++i) {
        const Segment& segment = route.segments[i];
        if (segment.kind == Kind::rest) {
            std::string rest;
            // The rest takes every remaining segment joined with slashes, possibly none:
            // "/files/{p...}" gives "" for "/files" and "a/b" for "/files/a/b".
            for (std::size_t k = i; k < path.size(); ++k) rest += (k > i ? "/" : "") + path[k];
            params.push_back(std::move(rest));
            return true;
        }
        // A path shorter than the pattern cannot match.
        if (i >= path.size()) return false;
        if (segment.kind == Kind::literal && path[i] != segment.text) return false;
        if (segment.kind == Kind::wild) {
            // A wild segment needs a value: "/s/{id}" does not take "/s/", whose last segment is
            // empty.
            if (path[i].empty()) return false;
            params.push_back(path[i]);
        }
    }
    // Without a rest segment the lengths must be equal, so "/s/{id}" does not take "/s/x/y".
    return route.segments.size() == path.size();
}

http::Plan Router::plan(const http::Request& head) const {
    const auto path = decodedPath(head.path);
    if (!path) return refusePath(head);
    const Route* best = nullptr;
    std::vector<Kind> bestKinds;
    std::vector<std::string> params, bestParams;
    for (const auto& route : routes_) {
        // match fills params for each candidate; only the winner's are copied.
        if (route.method != head.method || !match(route, *path, params)) continue;
        std::vector<Kind> kinds;
        for (const auto& s : route.segments) kinds.push_back(s.kind);
        // Literal (lowest) before wild before rest, deciding at the first segment that differs.
        if (!best || kinds < bestKinds) {
            best = &route;
            bestKinds = std::move(kinds);
            bestParams = params;
        }
    }
    if (!best) {
        // A method with no matching route answers 405, whether or not the path exists under
        // another method. So does a GET when no fallback is set.
        if (head.method != "GET" || !fallback_) {
            Reply reply;
            writePlain(reply, 405, "Method Not Allowed");
            return answer(std::move(reply));
        }
        return {.answer = std::nullopt,
                .bodyLimit = smallBody,
                .handle = [this](const http::Request& http, Reply& reply) {
                    // The fallback gets no params, and its plan uses smallBody.
                    fallback_(Request{http, {}}, reply);
                }};
    }
    // Safety is checked only after the choice and only on wild and rest values; a literal segment
    // already equals its pattern text.
    for (std::size_t i = 0; i < best->segments.size(); ++i) {
        const bool safe = best->segments[i].kind == Kind::rest   ? safeRest(*path, i)
                          : best->segments[i].kind == Kind::wild ? util::isPlainName((*path)[i])
                                                                 : true;
        if (!safe) return refusePath(head);
    }
    return {.answer = std::nullopt,
            .bodyLimit = best->bodyLimit,
            .handle = [handler = &best->handler, params = std::move(bestParams)](
                          const http::Request& http, Reply& reply) {
                (*handler)(Request{http, params}, reply);
            }};
}

Guard::Guard(int port, std::string token)
    : host127_("127.0.0.1:" + std::to_string(port)),
      hostLocal_("localhost:" + std::to_string(port)),
      token_(std::move(token)),
      cookie_(std::string(sessionCookie) + "_" + std::to_string(port)) {}

bool Guard::allowedHost(std::string_view host) const {
    return host == host127_ || host == hostLocal_;
}

// Any cookie of the session's name may carry it: one of the same name set by another program must
// not lock the page out.
bool Guard::hasSession(const http::Request& http) const {
    bool found = false;
    for (std::string_view header : http.headerValues("Cookie")) {
        while (!header.empty()) {
            // Each Cookie header is split on ';' and each pair is trimmed before its name is
            // compared.
            const auto end = header.find(';');
            std::string_view pair = util::trim(header.substr(0, end));
            header = end == std::string_view::npos ? std::string_view() : header.substr(end + 1);
            const auto eq = pair.find('=');
            // Every candidate is compared, so the time taken does not tell which one matched.
            if (eq != std::string_view::npos && pair.substr(0, eq) == cookie_)
                found = util::crypto::constantTimeEqual(pair.substr(eq + 1), token_) || found;
        }
    }
    return found;
}

std::optional<Reply> Guard::check(const http::Request& http) const {
    Reply reply;
    auto forbid = [&] {
        writePlain(reply, 403, "forbidden");
        return reply;
    };
    const auto hosts = http.headerValues("Host");
    // Exactly one Host header is accepted. This runs before the token hand-over, so the cookie is
    // only set under an allowed host.
    if (hosts.size() != 1 || !allowedHost(hosts.front())) return forbid();
    if (http.method == "GET" && http.path == "/") {
        const auto t = http.queryValue("t");
        // A right t on GET / answers a redirect to / that sets the session cookie, so the token
        // does not stay in the address bar. A wrong or missing t falls through to the cookie
        // check.
        if (t && util::crypto::constantTimeEqual(*t, token_)) {
            reply.status = 302;
            reply.setHeader("Location", "/");
            reply.setHeader("Set-Cookie",
                            cookie_ + "=" + token_ + "; Path=/; HttpOnly; SameSite=Strict");
            return reply;
        }
    }
    if (!hasSession(http)) return forbid();
    // A GET needs only the session. Any other method also needs an allowed Origin and a JSON
    // content type.
    if (http.method == "GET") return std::nullopt;
    std::string_view origin = http.header("Origin").value_or("");
    if (origin.starts_with("http://")) origin.remove_prefix(7);
    const std::string_view type = http.header("Content-Type").value_or("");
    // starts_with lets parameters follow, e.g. "application/json; charset=utf-8".
    if (!allowedHost(origin) || !type.starts_with("application/json")) return forbid();
    return std::nullopt;
}

http::Planner planner(Router router, Guard guard) {
    // The Router is moved once into a const shared object that every plan reads.
    auto shared = std::make_shared<const Router>(std::move(router));
    return [shared, guard = std::move(guard)](const http::Request& head) {
        // A refused request is answered here and never reaches the router or a handler.
        if (auto refused = guard.check(head)) return answer(std::move(*refused));
        return shared->plan(head);
    };
}

http::ServerOptions serverOptions() {
    http::ServerOptions options;
    // The server's own answers use the same forms as the handlers.
    options.badRequest = refusal(400, badRequest);
    options.busy = refusal(503, "البرنامج مشغول، أعد المحاولة بعد لحظات");
    return options;
}

}  // namespace core::api
