/*
 * Chooses the route for a request head and returns a Plan: either a ready answer or a handler with
 * that route's body limit. The path is split at '/' before it is unescaped, so "%2F" stays inside
 * one segment. Every route whose method and segments match is ranked by its segment kinds; only
 * the winner's path values are checked for safety, and its handler is wrapped to receive them as
 * params.
 */
#include "http/router.h"

#include <algorithm>

#include "http/answers.h"
#include "util/text.h"

namespace http {

namespace {

// "/a/b/" gives "a", "b" and an empty last segment; "/" gives one empty segment.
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
    for (auto raw : splitPath(path)) {
        auto segment = percentDecode(raw);
        if (!segment) return std::nullopt;
        segments.push_back(std::move(*segment));
    }
    return segments;
}

Plan answer(Response reply) {
    return {.answer = std::move(reply), .bodyLimit = 0, .handle = {}};
}

// A path value that cannot be what it names: nothing to find for a GET, a malformed request for
// anything else.
Plan refusePath(const Request& head) {
    Response reply;
    if (head.method == "GET")
        writeNotFound(reply);
    else
        writeErr(reply, 400, badRequest);
    return answer(std::move(reply));
}

// A rest of the path may hold empty segments (a trailing slash) but no other unsafe one.
bool safeRest(const std::vector<std::string>& path, std::size_t from) {
    // from may equal the path's size, as when a rest captured nothing, and then the range is empty
    // and passes.
    return std::all_of(path.begin() + static_cast<std::ptrdiff_t>(from), path.end(),
                       [](const std::string& s) { return s.empty() || util::isPlainName(s); });
}

// The handler is held by reference, so the Router that holds it must outlive the plan; the
// planner's shared router keeps it alive.
Plan handled(const Handler& handler, std::size_t bodyLimit, std::vector<std::string> params) {
    return {.answer = std::nullopt,
            .bodyLimit = bodyLimit,
            .handle = [&handler, params = std::move(params)](Request& request, Response& reply) {
                // Copied in before the handler runs, so param(i) refers to the i-th wild or rest
                // value of the pattern.
                request.params = params;
                handler(request, reply);
            }};
}

}  // namespace

void Router::add(std::string method, std::string_view pattern, Handler handler,
                 std::size_t bodyLimit) {
    Route route{std::move(method), {}, std::move(handler), bodyLimit};
    for (auto part : splitPath(pattern)) {
        // "{id}" is wild and "{path...}" is rest; any other segment must equal the path's segment
        // exactly.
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
    // Cleared first, since the same vector is reused across routes and a failed route may have
    // pushed values.
    params.clear();
    for (std::size_t i = 0; i < route.segments.size(); ++i) {
        const Segment& segment = route.segments[i];
        if (segment.kind == Kind::rest) {
            std::string rest;
            // Remaining segments are joined with '/': "/files/a/b" against "/files/{p...}" gives
            // "a/b", and "/files" gives "" since nothing remains.
            for (std::size_t k = i; k < path.size(); ++k) rest += (k > i ? "/" : "") + path[k];
            params.push_back(std::move(rest));
            return true;
        }
        if (i >= path.size()) return false;
        if (segment.kind == Kind::literal && path[i] != segment.text) return false;
        if (segment.kind == Kind::wild) {
            // An empty segment never fills a wild one, so "/items/" does not match "/items/{id}".
            if (path[i].empty()) return false;
            params.push_back(path[i]);
        }
    }
    // Without a rest segment the path must have exactly as many segments as the pattern.
    return route.segments.size() == path.size();
}

Plan Router::plan(const Request& head) const {
    const auto path = decodedPath(head.path);
    if (!path) return refusePath(head);
    const Route* best = nullptr;
    std::vector<Kind> bestKinds;
    std::vector<std::string> params, bestParams;
    for (const auto& route : routes_) {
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
        // No route took the method and path: a GET goes to the fallback with no body to read, and
        // anything else gets 405 even when no route has that path at all.
        if (head.method == "GET" && fallback_) return handled(fallback_, smallBody, {});
        Response reply;
        writePlain(reply, 405, "Method Not Allowed");
        return answer(std::move(reply));
    }
    // Safety is checked only after ranking, so an unsafe value in the winner gives 404 or 400
    // rather than falling through to another route.
    for (std::size_t i = 0; i < best->segments.size(); ++i) {
        const Kind kind = best->segments[i].kind;
        const bool safe = kind == Kind::rest   ? safeRest(*path, i)
                          : kind == Kind::wild ? util::isPlainName((*path)[i])
                                               : true;
        if (!safe) return refusePath(head);
    }
    return handled(best->handler, best->bodyLimit, std::move(bestParams));
}

}  // namespace http
