#pragma once
// The pieces every store operation is built from: the store view it answers with, the wrapper
// that finds the store under the state's lock, and the step that saves it.
#include <functional>

#include "app/app.h"
#include "http/message.h"
#include "util/failure.h"

namespace app {

inline constexpr std::string_view storeNotFound = "المتجر غير موجود";
inline constexpr std::string_view saveFailed = "تعذّر الحفظ";

util::json::Value siteView(const store::Site& site);

using SiteStep = std::function<util::Result<util::json::Value>(store::Site&)>;

// Holds App::mu from the look-up of the store named by the first path value until the answer is
// written, so that the answer is encoded from a consistent store.
void withSite(App& app, const http::Request& request, http::Response& reply, const SiteStep& step);

// Stamps the change, writes sites.json and answers the store view. Expects App::mu held.
util::Result<util::json::Value> saveSite(App& app, store::Site& site);

}  // namespace app
