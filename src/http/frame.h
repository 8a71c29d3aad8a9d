#pragma once
// The local API frame on the server: every request through the guard, then the routes.
#include "http/guard.h"
#include "http/router.h"
#include "http/server.h"

namespace http {

Planner planner(Router router, Guard guard);
// The server's own answers in the frame's forms: 400 "طلب غير صالح" and 503.
ServerOptions serverOptions();

}  // namespace http
