#include "http/guard.h"

#include "http/answers.h"
#include "util/crypto.h"
#include "util/text.h"

namespace http {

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
bool Guard::hasSession(const Request& request) const {
    bool found = false;
    for (std::string_view header : request.headerValues("Cookie")) {
        while (!header.empty()) {
            const auto end = header.find(';');
            std::string_view pair = util::trim(header.substr(0, end));
            // The last pair has no ';' after it, so the view is emptied to end the loop.
            header = end == std::string_view::npos ? std::string_view() : header.substr(end + 1);
            const auto eq = pair.find('=');
            // Every candidate is compared, so the time taken does not tell which one matched.
            if (eq != std::string_view::npos && pair.substr(0, eq) == cookie_)
                found = util::crypto::constantTimeEqual(pair.substr(eq + 1), token_) || found;
        }
    }
    return found;
}

std::optional<Response> Guard::check(const Request& request) const {
    Response reply;
    auto forbid = [&] {
        writePlain(reply, 403, "forbidden");
        return reply;
    };
    const auto hosts = request.headerValues("Host");
    if (hosts.size() != 1 || !allowedHost(hosts.front())) return forbid();
    if (request.method == "GET" && request.path == "/") {
        const auto t = request.queryValue("t");
        // A wrong or badly escaped token is not refused here: the request falls through to the
        // cookie check like any other.
        if (t && util::crypto::constantTimeEqual(*t, token_)) {
            reply.status = 302;
            reply.setHeader("Location", "/");
            // The cookie carries the token itself, so hasSession compares against the same value;
            // the redirect to "/" leaves the query with the token behind.
            reply.setHeader("Set-Cookie",
                            cookie_ + "=" + token_ + "; Path=/; HttpOnly; SameSite=Strict");
            return reply;
        }
    }
    if (!hasSession(request)) return forbid();
    if (request.method == "GET") return std::nullopt;
    std::string_view origin = request.header("Origin").value_or("");
    if (origin.starts_with("http://")) origin.remove_prefix(7);
    const std::string_view type = request.header("Content-Type").value_or("");
    if (!allowedHost(origin) || !type.starts_with("application/json")) return forbid();
    return std::nullopt;
}

}  // namespace http
