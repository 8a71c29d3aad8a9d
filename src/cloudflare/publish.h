#pragma once
#include "core/api.h"
#include "core/app.h"

namespace cloudflare {

// POST /api/sites/{id}/publish: puts the store on the web as it is now, in its Pages project,
// with its order worker, and records the deployment.
void handlePublish(core::App& app, const core::api::Request& request, core::api::Reply& reply);

}  // namespace cloudflare
