#pragma once
#include "core/api.h"
#include "core/app.h"

namespace core {

// Every route of the local API.
api::Router routes(App& app);

}  // namespace core
