#include <mutex>
#include <optional>

#include "app/handlers.h"
#include "http/answers.h"
#include "http/files.h"
#include "store/images.h"
#include "store/rules.h"
#include "storefront/render.h"

namespace app {

namespace {

using Reply = http::Response;

constexpr std::string_view imagesPrefix = "images/";

// A stored picture of the store, straight from its folder; the store itself is not looked up.
void servePicture(const App& app, const http::Request& request, std::string_view name,
                  Reply& reply) {
    const auto file = store::imageFile(app.dir, request.param(0), name);
    if (!file) return http::writeNotFound(reply);
    http::sendPicture(request, reply, *file);
}

// Takes a leading language code off the path, as the address layout puts it there.
std::string takeLanguage(std::string& path, std::string lang) {
    for (std::string_view code : store::languageIds) {
        if (path.starts_with(std::string(code) + "/")) {
            path.erase(0, code.size() + 1);
            lang = code;
        } else if (path == code) {
            path.clear();
            lang = code;
        }
    }
    return lang;
}

std::string_view trimSlashes(std::string_view s) {
    while (s.starts_with('/')) s.remove_prefix(1);
    while (s.ends_with('/')) s.remove_suffix(1);
    return s;
}

void answer(std::string_view path, const storefront::Rendered& body, Reply& reply) {
    if (!body) return http::writePlain(reply, 500, body.error());
    reply.status = 200;
    reply.setContent(*body, http::contentType(path));
}

}  // namespace

void preview(App& app, const http::Request& request, Reply& reply) {
    const std::string& id = request.param(0);
    std::string path = request.param(1);
    if (path.size() > imagesPrefix.size() && path.starts_with(imagesPrefix))
        return servePicture(app, request, std::string_view(path).substr(imagesPrefix.size()),
                            reply);

    std::optional<store::Site> site;
    {
        std::lock_guard lock(app.mu);
        if (const store::Site* live = app.findSiteLocked(id)) site = *live;
    }
    if (!site) return http::writeNotFound(reply);
    const std::string root = "/preview/" + id + "/";
    const std::string lang = takeLanguage(path, store::normLangs(site->langs).front());
    reply.setHeader("Cache-Control", "no-store");

    if (path.empty() || path == "index.html")
        return answer("index.html", storefront::renderHome(*site, root, lang, true), reply);
    if (path == "cart/")
        return answer("index.html", storefront::renderCart(*site, root, lang, true), reply);
    if (path.starts_with("assets/") && path.ends_with(".css"))
        return answer(path, storefront::storeCSS(site->theme), reply);
    if (path.starts_with("assets/") && path.ends_with(".js"))
        return answer(path, std::string(storefront::storeScript()), reply);
    if (path.starts_with("p/")) {
        const std::string_view itemID = trimSlashes(std::string_view(path).substr(2));
        for (const auto& item : site->items)
            if (item.id == itemID)
                return answer("index.html", storefront::renderItem(*site, item, root, lang, true),
                              reply);
    }
    http::writeNotFound(reply);
}

}  // namespace app
