#include "store/routes.h"

#include "core/site_api.h"

namespace store {

void addRoutes(core::api::Router& router, core::App& app) {
    router.add("GET", "/api/sites/{id}", [&app](const auto& request, auto& reply) {
        core::withSite(app, request, reply, [](Site& site) -> core::api::Result<util::json::Value> {
            return core::siteView(site);
        });
    });
}

}  // namespace store
