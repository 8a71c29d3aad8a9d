#pragma once
#include "app/app.h"
#include "http/router.h"

namespace app {

// Every route of the local API, with the body each one takes.
http::Router routes(App& app);

}  // namespace app
