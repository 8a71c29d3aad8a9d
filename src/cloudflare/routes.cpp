/*
 * Registers the Cloudflare handlers on the router, each with its own limit on the request body.
 * Each lambda holds the App by reference, so the App must outlive the router.
 */
#include "cloudflare/routes.h"

#include "cloudflare/connect.h"
#include "cloudflare/publish.h"

namespace cloudflare {

void addRoutes(core::api::Router& router, core::App& app) {
    using Handler = void (*)(core::App&, const core::api::Request&, core::api::Reply&);
    struct Route {
        const char* method;
        const char* pattern;
        Handler handler;
        std::size_t bodyLimit;
    };
    constexpr std::size_t keysLimit = 16'384;
    constexpr std::size_t publishLimit = 16'384;
    // Static, so the table is built once and never on the stack; each entry's handler is copied
    // into its lambda.
    static constexpr Route table[] = {
        {"POST", "/api/keys/cloudflare", handleKeys, keysLimit},
        {"POST", "/api/keys/cloudflare/clipboard", handleClipboard, core::api::smallBody},
        {"POST", "/api/sites/{id}/publish", handlePublish, publishLimit},
    };
    for (const auto& route : table)
        router.add(
            route.method, route.pattern,
            [&app, handler = route.handler](const core::api::Request& request,
                                            core::api::Reply& reply) {
                handler(app, request, reply);
            },
            route.bodyLimit);
}

}  // namespace cloudflare
