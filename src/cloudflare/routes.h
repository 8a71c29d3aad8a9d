#pragma once
#include "core/api.h"
#include "core/app.h"

namespace cloudflare {

// The account keys and publishing operations of the local API.
void addRoutes(core::api::Router& router, core::App& app);

}  // namespace cloudflare
