/*
 * Assembles the local API's router from the store, Pages and storefront route sets, with the
 * embedded interface files serving any GET no route takes.
 */
#include "core/routes.h"

#include "cloudflare/routes.h"
#include "core/static_files.h"
#include "store/routes.h"
#include "storefront/routes.h"

namespace core {

api::Router routes(App& app) {
    api::Router router;
    store::addRoutes(router, app);
    cloudflare::addRoutes(router, app);
    storefront::addRoutes(router, app);
    router.fallback(serveStaticFile);
    return router;
}

}  // namespace core
