/*
 * Links stores with the separate stock app reached through integrations::stockLink. It lists the
 * app's products, flagging those already linked to a store. It imports chosen products as new
 * items with their photos, and it applies the app's figures to the linked items. Network calls and
 * photo writes happen with App::mu released. The import picks products under the lock, fetches
 * photos unlocked, then picks again inside withSite so that items added or deleted meanwhile
 * count, and saves.
 */
#include <chrono>
#include <map>
#include <mutex>

#include "app/handlers.h"
#include "app/log.h"
#include "app/site_view.h"
#include "http/answers.h"
#include "integrations/stock_items.h"
#include "store/images.h"
#include "util/clock.h"
#include "util/text.h"

namespace app {

namespace {

using integrations::stockClient;
using integrations::StockGroup;
using util::http::Context;
using util::json::Object;
using util::json::Value;

// A listing asks the app twice, a name ping and the products, within these 20 seconds.
constexpr auto listTime = std::chrono::seconds(20);
// An import also fetches every chosen product's photo, so it gets a longer budget.
constexpr auto importTime = std::chrono::seconds(180);

struct ImportRequest {
    std::vector<std::int64_t> products;
};

bool read(const Value& v, ImportRequest& r) {
    return v.is_object() && util::json::field(v, "products", r.products);
}

// Fetches the products' photos and stores each as it arrives, so that at most one is held at a
// time and none is written under the lock. A photo that fails leaves its product without one.
std::map<std::int64_t, std::string> storePhotos(App& app, const stockClient& client,
                                                const Context& context, const std::string& siteId,
                                                const std::vector<const StockGroup*>& products) {
    std::map<std::int64_t, std::string> names;
    for (const StockGroup* product : products) {
        // Only the first row of a product's group supplies its photo.
        const std::string& photo = product->rows.front().photo;
        if (photo.empty()) continue;
        auto picture = client.Photo(context, photo);
        // Folds the three ways a photo can fail (fetch, check, save) into one error text for the
        // log.
        auto stored = [&]() -> std::expected<std::string, std::string> {
            if (!picture) return std::unexpected(picture.error());
            if (auto checked = store::checkPicture(*picture); !checked)
                return std::unexpected(checked.error().message);
            return store::saveImage(app.dir, siteId, picture->bytes, picture->extension);
        }();
        if (stored)
            names.emplace(product->productId, std::move(*stored));
        else
            logf("stock photo {}: {}", util::clip(util::pathSegment(photo), 80), stored.error());
    }
    return names;
}

}  // namespace

void listStock(App& app, const http::Request& request, http::Response& reply) {
    const auto client = integrations::stockLink(app.stockDir);
    // A missing app is a normal answer, not an error, so the interface can show it as not
    // installed.
    if (!client) return http::writeOK(reply, {{"installed", false}});
    auto unavailable = [&](const std::string& reason) {
        // Still 200: the app is there but did not answer, and the reason goes to the interface.
        http::writeOK(reply, {{"installed", true}, {"error", reason}});
    };
    const auto context = Context::withTimeout(listTime);
    auto name = client->Ping(context);
    if (!name) return unavailable(name.error());
    auto products = client->Products(context);
    if (!products) return unavailable(products.error());

    std::set<std::int64_t> added;
    {
        std::lock_guard lock(app.mu);
        // When no store is found, added stays empty and no product is flagged as added.
        if (const store::Site* site = app.findSiteLocked(request.queryValue("site").value_or("")))
            added = integrations::linkedProducts(*site);
    }
    Value rows = Value::array();
    for (const auto& product : integrations::groupByProduct(*products))
        rows.push_back(integrations::listingRow(product, added.contains(product.productId)));
    http::writeOK(reply, Object()
                             .add("installed", true)
                             .add("store", *name)
                             .add("products", std::move(rows))
                             .take());
}

void importStock(App& app, const http::Request& request, http::Response& reply) {
    ImportRequest r;
    if (!http::decode(reply, request, r)) return;
    const auto client = integrations::stockLink(app.stockDir);
    if (!client) return http::writeErr(reply, 400, integrations::stockNotInstalled);
    const auto context = Context::withTimeout(importTime);
    auto rows = client->Products(context);
    if (!rows) return http::writeErr(reply, 502, rows.error());
    const auto products = integrations::groupByProduct(*rows);

    const std::string& id = request.param(0);
    std::vector<const StockGroup*> wanted;
    {
        std::lock_guard lock(app.mu);
        const store::Site* site = app.findSiteLocked(id);
        if (!site) return http::writeErr(reply, 404, storeNotFound);
        // The pointers in wanted point into products, which must stay alive through the photo
        // fetch and the withSite step below.
        wanted = integrations::importable(*site, products, r.products);
    }
    const auto photos = storePhotos(app, *client, context, id, wanted);

    bool found = false;
    withSite(app, request, reply, [&](store::Site& site) -> util::Result<Value> {
        // found stays false only when withSite does not find the store.
        found = true;
        // The store as it is now: items added or deleted meanwhile count.
        int added = 0;
        // importable runs again on the current store, so a product linked meanwhile is not added
        // twice.
        for (const StockGroup* product : integrations::importable(site, products, r.products)) {
            store::Item item = integrations::stockItem(*product);
            if (const auto photo = photos.find(product->productId); photo != photos.end())
                item.images.push_back(photo->second);
            site.items.push_back(std::move(item));
            ++added;
        }
        std::vector<std::string> stored;
        // Photos stored for products this second pick dropped belong to no item; all stored names
        // go to store::dropUnused with the updated store.
        for (const auto& [product, name] : photos) stored.push_back(name);
        store::dropUnused(app.dir, site, stored);
        // Stamped even when added is 0.
        site.stockSynced = util::now();
        auto view = saveSite(app, site);
        if (!view) return view;
        return Value{{"site", std::move(*view)}, {"added", added}};
    });
    // A store deleted meanwhile takes the photos stored for it along.
    if (!found) store::removeImageFolder(app.dir, id);
}

void refreshStock(App& app, const http::Request& request, http::Response& reply) {
    const auto client = integrations::stockLink(app.stockDir);
    if (!client) return http::writeErr(reply, 400, integrations::stockNotInstalled);
    auto products = client->Products({});
    if (!products) return http::writeErr(reply, 502, products.error());
    withSite(app, request, reply, [&](store::Site& site) -> util::Result<Value> {
        site.stockSynced = util::now();
        // Only when applyStock reports a change does saveSite stamp updatedAt. Otherwise only
        // stockSynced is new, so siteView does not mark the store as changed.
        if (integrations::applyStock(site, *products)) return saveSite(app, site);
        (void)app.saveLocked();  // only the time of the refresh is new; a failure is logged
        return siteView(site);
    });
}

}  // namespace app
