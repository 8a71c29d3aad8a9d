/*
 * Puts the guard in front of the router: a head the guard answers is never routed, and the
 * server's own 400 and 503 answers are filled in here.
 */
#include "http/frame.h"

#include <memory>

#include "http/answers.h"

namespace http {

Planner planner(Router router, Guard guard) {
    // Shared so every copy of the returned planner uses the one router, which also owns the
    // handlers that plans refer to.
    auto routes = std::make_shared<const Router>(std::move(router));
    return [routes, guard = std::move(guard)](const Request& head) {
        if (auto refused = guard.check(head)) return Plan{std::move(*refused), 0, {}};
        return routes->plan(head);
    };
}

ServerOptions serverOptions() {
    ServerOptions options;
    options.badRequest = malformed();
    writeErr(options.busy, 503, "البرنامج مشغول، أعد المحاولة بعد لحظات");
    return options;
}

}  // namespace http
