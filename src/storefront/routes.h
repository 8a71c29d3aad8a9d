#pragma once
#include "core/api.h"
#include "core/app.h"

namespace storefront {

// The local preview of a store: GET /preview/{id}/{path...}.
void addRoutes(core::api::Router& router, core::App& app);

}  // namespace storefront
