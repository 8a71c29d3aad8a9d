#include "app/handlers.h"
#include "http/answers.h"
#include "shell/browser.h"

namespace app {

// Never reports a failure: a body that does not decode is an empty address, and only "https://"
// addresses are opened.
void openExternal(App&, const http::Request& request, http::Response& reply) {
    std::string url;
    if (const auto body = util::json::parse(request.body); body && body->is_object())
        (void)util::json::field(*body, "url", url);
    shell::openInBrowser(url);
    http::writeOK(reply, {{"ok", true}});
}

}  // namespace app
