#pragma once
#include "core/api.h"
#include "core/app.h"

namespace store {

// The local API's store operations.
void addRoutes(core::api::Router& router, core::App& app);

}  // namespace store
