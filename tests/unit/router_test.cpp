/*
 * Exercises http::Router matching. Literal segments take priority over {name} wildcards, and a
 * trailing {path...} captures the rest of the path, slashes included. Unmatched GETs reach the
 * fallback, while other unmatched methods get 405. It also checks how captured values are
 * percent-decoded or refused, the body limit that plan() reports for each route, and the 400 reply
 * decodeValue leaves when it yields no value. namedRoutes builds one router whose handlers echo
 * their name and params, and call() runs plan() and then either its ready answer or its handler.
 */
#include <gtest/gtest.h>

#include "http/answers.h"
#include "http/router.h"

namespace {

using Reply = http::Response;
using http::Request;

// A router whose handlers answer with their own name and the wild values they got.
http::Router namedRoutes() {
    http::Router router;
    // named copies the name into each handler; the reply text is the name followed by each
    // wildcard value after a '|', so POST /api/sites/abc/orders/o1 gives order|abc|o1.
    auto named = [](std::string name) {
        return [name](const Request& r, Reply& reply) {
            std::string text = name;
            for (const auto& p : r.params) text += "|" + p;
            reply.setContent(text, "text/plain");
        };
    };
    router.add("GET", "/api/sites/{id}", named("site"));
    router.add("GET", "/api/sites/{id}/orders", named("orders"));
    router.add("GET", "/api/orders/new", named("new-orders"));
    // /api/{any}/new competes with the literal /api/orders/new: the literal wins for orders, and
    // the wildcard takes any other second segment.
    router.add("GET", "/api/{any}/new", named("any-new"));
    router.add("POST", "/api/sites/{id}/orders/{oid}", named("order"));
    router.add("POST", "/api/sites/{id}/orders-export", named("export"));
    // The trailing {path...} takes the rest of the path with its slashes, and may be empty.
    router.add("GET", "/preview/{id}/{path...}", named("preview"));
    // Serves GETs that match no route; unmatched requests with other methods get 405 in the cases
    // below.
    router.fallback(named("static"));
    return router;
}

// plan() gives either a ready answer (the refusals with 404, 405 or 400) or a handler to run; both
// are reduced to a status and body pair.
std::pair<int, std::string> call(const http::Router& router, std::string method, std::string path) {
    http::Request http;
    http.method = std::move(method);
    http.path = std::move(path);
    auto plan = router.plan(http);
    if (plan.answer) return {plan.answer->status, plan.answer->body};
    Reply reply;
    plan.handle(http, reply);
    return {reply.status, reply.body};
}

}  // namespace

TEST(Router, LiteralSegmentsWinAndWildValuesArePassed) {
    const auto router = namedRoutes();
    // /api/sites/ with an empty id, and a path with extra segments past a route, match nothing and
    // reach the fallback, so an empty {id} does not match.
    const struct {
        const char* method;
        const char* path;
        int status;
        const char* body;
    } cases[] = {
        {"GET", "/api/orders/new", 200, "new-orders"},
        {"GET", "/api/stock/new", 200, "any-new|stock"},
        {"GET", "/api/sites/abc", 200, "site|abc"},
        {"GET", "/api/sites/abc/orders", 200, "orders|abc"},
        {"POST", "/api/sites/abc/orders-export", 200, "export|abc"},
        {"POST", "/api/sites/abc/orders/o1", 200, "order|abc|o1"},
        {"GET", "/preview/abc/fr/p/x.html", 200, "preview|abc|fr/p/x.html"},
        {"GET", "/preview/abc/", 200, "preview|abc|"},
        {"GET", "/api/sites/", 200, "static"},
        {"GET", "/api/sites/abc/extra/more", 200, "static"},
        {"GET", "/site.css", 200, "static"},
        {"POST", "/api/sites/abc", 405, nullptr},
        {"POST", "/nowhere", 405, nullptr},
        {"HEAD", "/api/sites/abc", 405, nullptr},
        {"DELETE", "/api/sites/abc/orders/o1", 405, nullptr},
    };
    // Bodies of 405 answers are left unchecked; only their status is compared.
    for (const auto& c : cases) {
        const auto [status, body] = call(router, c.method, c.path);
        EXPECT_EQ(status, c.status) << c.method << " " << c.path;
        if (c.body) {
            EXPECT_EQ(body, c.body) << c.method << " " << c.path;
        }
    }
}

TEST(Router, PathValuesAreUnescapedAndRefusedWhenTheyCouldNameSomethingElse) {
    const auto router = namedRoutes();
    const std::string malformed = "{\"error\":\"طلب غير صالح\"}\n";
    // Values are decoded before they are checked: %61bc becomes abc and a dot inside a name is
    // kept. Dot segments (plain or encoded), backslashes, an encoded slash, NUL and other control
    // characters, and bad escapes such as %zz are all refused.
    const struct {
        const char* path;
        const char* body;
    } cases[] = {
        {"/api/sites/%61bc", "site|abc"},
        {"/api/sites/%D9%85%D8%AA%D8%AC%D8%B1", "site|متجر"},  // older records may hold any name
        {"/api/sites/a.b", "site|a.b"},
        {"/preview/abc/fr/p/x/", "preview|abc|fr/p/x/"},
        {"/api/sites/..%00", nullptr},
        {"/api/sites/.%00", nullptr},
        {"/api/sites/..", nullptr},
        {"/api/sites/.", nullptr},
        {"/api/sites/%2E%2E", nullptr},
        {"/api/sites/x%5Cabc", nullptr},
        {"/api/sites/..%2F..", nullptr},
        {"/api/sites/a%00", nullptr},
        {"/api/sites/a%0Ab", nullptr},
        {"/api/sites/a%7Fb", nullptr},
        {"/api/sites/a%C2%85b", nullptr},  // a control character of Unicode's own
        {"/api/sites/%zz", nullptr},
        {"/api/sites/abc/orders/..", nullptr},
        {"/preview/abc/../x", nullptr},
        {"/preview/abc/p/%2E%2E/x", nullptr},
        {"/preview/abc/p%5C..", nullptr},
    };
    for (const auto& c : cases) {
        // Only the /orders/ paths have a POST route, so they are sent with POST and every other
        // path uses GET.
        const std::string method =
            std::string(c.path).find("/orders/") != std::string::npos ? "POST" : "GET";
        const auto [status, body] = call(router, method, c.path);
        // Nothing to find for a GET, a malformed request for anything else.
        const int refused = method == "GET" ? 404 : 400;
        EXPECT_EQ(status, c.body ? 200 : refused) << c.path;
        EXPECT_EQ(body, c.body            ? std::string(c.body)
                        : method == "GET" ? std::string("404 page not found\n")
                                          : malformed)
            << c.path;
    }
}

// The fourth argument to add sets a route's own body limit, here 1 MiB; a route added without one,
// and the fallback, get http::smallBody.
TEST(Router, EveryRouteNamesTheBodyItTakes) {
    http::Router router;
    router.add(
        "POST", "/big", [](const Request&, Reply&) {}, 1 << 20);
    router.add("POST", "/small", [](const Request&, Reply&) {});
    router.fallback([](const Request&, Reply&) {});
    const auto limit = [&](std::string method, std::string path) {
        http::Request http;
        http.method = std::move(method);
        http.path = std::move(path);
        return router.plan(http).bodyLimit;
    };
    EXPECT_EQ(limit("POST", "/big"), 1u << 20);
    EXPECT_EQ(limit("POST", "/small"), http::smallBody);
    EXPECT_EQ(limit("GET", "/anything"), http::smallBody);
}

// Unknown keys and a key in other letter case still pass here; a price given as a string or as a
// fraction fails the field reads.
TEST(Decode, RefusesEmptyMalformedAndMistypedBodies) {
    struct Target {
        std::string name;
        std::int64_t price = 0;
    };
    const struct {
        std::string body;
        bool ok;
    } cases[] = {
        {R"({"name":"x","price":5,"unknown":[1]})", true},
        {R"({"NAME":"x"})", true},
        {"", false},
        {"{", false},
        {"[]", false},
        {R"({"price":"5"})", false},
        {R"({"price":5.5})", false},
        {"null", true},
    };
    for (const auto& c : cases) {
        http::Request request;
        request.body = c.body;
        Reply reply;
        Target target;
        auto fields = [](const util::json::Value& v, Target& t) {
            // A non-object passes only when it is null, so [] fails here whether or not
            // decodeValue returned it.
            if (!v.is_object()) return v.is_null();
            return util::json::field(v, "name", t.name) && util::json::field(v, "price", t.price);
        };
        // When decodeValue returns no value, it has already set reply to 400 with the JSON error
        // body.
        auto value = http::decodeValue(reply, request);
        const bool ok = value && fields(*value, target);
        EXPECT_EQ(ok, c.ok) << c.body;
        if (!value) {
            EXPECT_EQ(reply.status, 400);
            EXPECT_EQ(reply.body, "{\"error\":\"طلب غير صالح\"}\n");
        }
    }
}
