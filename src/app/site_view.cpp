/*
 * Builds the store view that store operations answer with, plus two helpers. withSite finds the
 * store named by the first path value and keeps App::mu held while its step runs and the answer is
 * written. saveSite, called inside such a step, stamps updatedAt, saves, and returns the view.
 */
#include "app/site_view.h"

#include <algorithm>

#include "http/answers.h"
#include "util/clock.h"

namespace app {

using util::json::Value;

util::json::Value siteView(const store::Site& site) {
    constexpr std::size_t shownDeployments = 10;
    Value deployments = Value::array();
    // Walks from the end, so the newest deployments come first, at most 10 of them.
    for (auto it = site.deployments.rbegin();
         it != site.deployments.rend() && deployments.size() < shownDeployments; ++it)
        deployments.push_back(store::toJSON(*it));
    const auto categories = store::categories(site);
    return {{"store", store::toJSON(site)},
            {"deployments", std::move(deployments)},
            {"dirty", site.publishedAt == 0 || site.publishedAt < site.updatedAt},
            {"categories", categories.empty() ? Value() : util::json::toJSON(categories)}};
}

void withSite(App& app, const http::Request& request, http::Response& reply, const SiteStep& step) {
    std::lock_guard lock(app.mu);
    store::Site* site = app.findSiteLocked(request.param(0));
    if (!site) return http::writeErr(reply, 404, storeNotFound);
    auto result = step(*site);
    if (result) return http::writeOK(reply, *result);
    http::writeFailure(reply, result.error());
}

util::Result<util::json::Value> saveSite(App& app, store::Site& site) {
    site.updatedAt = util::now();
    if (!app.saveLocked()) return util::refuse(500, std::string(saveFailed));
    return siteView(site);
}

}  // namespace app
