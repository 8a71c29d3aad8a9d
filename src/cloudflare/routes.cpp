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
    };
    static constexpr Route table[] = {
        {"POST", "/api/keys/cloudflare", handleKeys},
        {"POST", "/api/keys/cloudflare/clipboard", handleClipboard},
        {"POST", "/api/sites/{id}/publish", handlePublish},
    };
    for (const auto& route : table)
        router.add(route.method, route.pattern,
                   [&app, handler = route.handler](const core::api::Request& request,
                                                   core::api::Reply& reply) {
                       handler(app, request, reply);
                   });
}

}  // namespace cloudflare
