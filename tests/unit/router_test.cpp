#include <gtest/gtest.h>

#include "core/api.h"

namespace {

using core::api::Reply;
using core::api::Request;

// A router whose handlers answer with their own name and the wild values they got.
core::api::Router namedRoutes() {
    core::api::Router router;
    auto named = [](std::string name) {
        return [name](const Request& r, Reply& reply) {
            std::string text = name;
            for (const auto& p : r.params) text += "|" + p;
            reply.set_content(text, "text/plain");
        };
    };
    router.add("GET", "/api/sites/{id}", named("site"));
    router.add("GET", "/api/sites/{id}/orders", named("orders"));
    router.add("GET", "/api/orders/new", named("new-orders"));
    router.add("GET", "/api/{any}/new", named("any-new"));
    router.add("POST", "/api/sites/{id}/orders/{oid}", named("order"));
    router.add("POST", "/api/sites/{id}/orders-export", named("export"));
    router.add("GET", "/preview/{id}/{path...}", named("preview"));
    router.fallback(named("static"));
    return router;
}

std::pair<int, std::string> call(const core::api::Router& router, std::string method,
                                 std::string path) {
    httplib::Request http;
    http.method = std::move(method);
    http.path = std::move(path);
    Reply reply;
    reply.status = 200;
    router.dispatch(http, reply);
    return {reply.status, reply.body};
}

}  // namespace

TEST(Router, LiteralSegmentsWinAndWildValuesArePassed) {
    const auto router = namedRoutes();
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
    for (const auto& c : cases) {
        const auto [status, body] = call(router, c.method, c.path);
        EXPECT_EQ(status, c.status) << c.method << " " << c.path;
        if (c.body) EXPECT_EQ(body, c.body) << c.method << " " << c.path;
    }
}

TEST(Decode, RefusesEmptyOversizedMalformedAndMistypedBodies) {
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
        {std::string(R"({"name":")") + std::string(80, 'x') + "\"}", true},  // exactly at the limit
        {std::string(R"({"name":")") + std::string(81, 'x') + "\"}", false},
        {"", false},
        {"{", false},
        {"[]", false},
        {R"({"price":"5"})", false},
        {R"({"price":5.5})", false},
        {"null", true},
    };
    for (const auto& c : cases) {
        httplib::Request http;
        http.body = c.body;
        Reply reply;
        Target target;
        auto fields = [](const util::json::Value& v, Target& t) {
            if (!v.is_object()) return v.is_null();
            return util::json::field(v, "name", t.name) && util::json::field(v, "price", t.price);
        };
        auto value = core::api::decodeValue(reply, Request{http, {}}, 91);
        const bool ok = value && fields(*value, target);
        EXPECT_EQ(ok, c.ok) << c.body;
        if (!value) {
            EXPECT_EQ(reply.status, 400);
            EXPECT_EQ(reply.body, "{\"error\":\"طلب غير صالح\"}\n");
        }
    }
}
