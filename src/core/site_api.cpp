/*
 * Gives the JSON view of a site that site handlers answer with, and the step that finds a site
 * under the app's lock.
 */
#include "core/site_api.h"

#include <algorithm>

#include "core/ids.h"

namespace core {

using util::json::Value;

util::json::Value siteView(const store::Site& site) {
    constexpr std::size_t shownDeployments = 10;
    Value deployments = Value::array();
    // Walks from the back, so the last ten stored deployments are shown, last first.
    for (auto it = site.deployments.rbegin();
         it != site.deployments.rend() && deployments.size() < shownDeployments; ++it)
        deployments.push_back(store::toJSON(*it));
    const auto categories = store::categories(site);
    return {{"store", store::toJSON(site)},
            {"deployments", std::move(deployments)},
            {"dirty", site.publishedAt == 0 || site.publishedAt < site.updatedAt},
            {"categories", categories.empty() ? Value() : util::json::toJSON(categories)}};
}

void withSite(App& app, const api::Request& request, api::Reply& reply, const SiteStep& step) {
    // app.mu is held through the lookup, the step and its answer, so a step that calls saveSite
    // runs under the same lock.
    std::lock_guard lock(app.mu);
    store::Site* site = app.findSiteLocked(request.param(0));
    if (!site) return api::writeErr(reply, 404, storeNotFound);
    auto result = step(*site);
    if (result) return api::writeOK(reply, *result);
    api::writeFailure(reply, result.error());
}

api::Result<util::json::Value> saveSite(App& app, store::Site& site) {
    // updatedAt is set before saving, so the stored record and the returned view agree and the
    // view shows the site as dirty.
    site.updatedAt = now();
    if (!app.saveLocked()) return std::unexpected(api::Failure{500, std::string(saveFailed)});
    return siteView(site);
}

}  // namespace core
