/*
 * Builds the local API's router from one table. Each row pairs a method and path pattern with its
 * handler and the largest body it accepts. Every handler is bound to the same App by reference, so
 * the App must outlive the router. Paths that match no row go to the admin file server.
 */
#include "app/routes.h"

#include "app/handlers.h"
#include "http/files.h"

namespace app {

namespace {

// Routes that take no body still get a limit, http::smallBody.
constexpr std::size_t unread = http::smallBody;
constexpr std::size_t small = 4'096;
constexpr std::size_t form = 16'384;
constexpr std::size_t order = 65'536;
constexpr std::size_t productList = 65'536;
constexpr std::size_t edit = 262'144;
// 8'388'608 bytes is 8 × 1024 × 1024, room for one picture sent as a data URL.
constexpr std::size_t upload = 8'388'608;  // a picture as a data URL

struct Route {
    const char* method;
    const char* pattern;
    Handler handler;
    std::size_t bodyLimit;
};

// Each {name} segment gives a request.param in order: "/api/sites/{id}/orders/{oid}" yields
// param(0) as the store id and param(1) as the order id, as changeOrder reads them. "{path...}"
// takes the rest of the path, slashes included, which preview reads as param(1).
constexpr Route table[] = {
    {"GET", "/api/state", readState, unread},
    {"POST", "/api/keys/cloudflare", connectAccount, form},
    {"POST", "/api/keys/cloudflare/clipboard", watchClipboard, unread},
    {"POST", "/api/keys/telegram", linkTelegram, form},
    {"POST", "/api/telegram/detect", detectChat, unread},
    {"POST", "/api/sites", createSite, form},
    {"GET", "/api/sites/{id}", readSite, unread},
    {"POST", "/api/sites/{id}/delete", deleteSite, unread},
    {"POST", "/api/sites/{id}/settings", saveSettings, edit},
    {"POST", "/api/sites/{id}/theme", chooseTheme, small},
    {"POST", "/api/sites/{id}/font", chooseFont, small},
    {"POST", "/api/sites/{id}/items", saveItem, edit},
    {"POST", "/api/sites/{id}/items/{iid}/delete", deleteItem, unread},
    {"POST", "/api/sites/{id}/samples/delete", deleteSamples, unread},
    {"POST", "/api/sites/{id}/order", reorderItems, order},
    {"POST", "/api/sites/{id}/images", uploadPicture, upload},
    {"POST", "/api/sites/{id}/items/{iid}/images/{name}/delete", deletePicture, unread},
    {"GET", "/images/{id}/{name}", servePicture, unread},
    {"GET", "/preview/{id}/{path...}", preview, unread},
    {"GET", "/api/stock", listStock, unread},
    {"POST", "/api/sites/{id}/stock/import", importStock, productList},
    {"POST", "/api/sites/{id}/stock/refresh", refreshStock, unread},
    {"POST", "/api/sites/{id}/publish", publish, form},
    {"POST", "/api/external", openExternal, form},
    {"POST", "/api/update/check", checkForUpdate, unread},
    {"POST", "/api/update/install", installUpdate, unread},
    {"GET", "/api/sites/{id}/orders", listOrders, unread},
    {"GET", "/api/orders/new", countNewOrders, unread},
    {"POST", "/api/sites/{id}/orders/{oid}", changeOrder, form},
    {"POST", "/api/sites/{id}/orders-export", exportOrders, unread},
};

}  // namespace

http::Router routes(App& app) {
    http::Router router;
    for (const auto& route : table)
        router.add(
            route.method, route.pattern,
            [&app, handler = route.handler](const http::Request& request, http::Response& reply) {
                // The lambda captures only the App and the handler pointer from its row, so each
                // route calls its own handler.
                handler(app, request, reply);
            },
            route.bodyLimit);
    // Requests that no table row matches go to the admin interface's files.
    router.fallback(http::serveAdminFile);
    return router;
}

}  // namespace app
