/*
 * Serves the local preview of a store under /preview/{id}/: its stored pictures, its home, cart
 * and product pages, the store sheet and the store script. The handler copies the store's Site
 * while holding app.mu and renders from that copy after releasing the lock, so rendering never
 * holds it. Any path it does not recognise, and any unknown store, gets a 404.
 */
#include "storefront/routes.h"

#include <mutex>
#include <optional>

#include "store/images.h"
#include "store/picture_server.h"
#include "storefront/render.h"

namespace storefront {

namespace {

using core::api::Reply;

constexpr std::string_view imagesPrefix = "images/";

// A stored picture of the store, straight from its folder; the store itself is not looked up.
void servePicture(const core::App& app, const core::api::Request& request, std::string_view name,
                  Reply& reply) {
    // The picture is looked up from the route's store id and the name after "images/"; when there
    // is no such file the reply is a 404.
    const auto file = store::imageFile(app.dir, request.param(0), name);
    if (!file) return core::api::writeNotFound(reply);
    store::sendPicture(request.http, reply, *file);
}

// Takes a leading language code off the path, as the address layout puts it there.
std::string takeLanguage(std::string& path, std::string lang) {
    // Checks "ar", "fr" and "en" in turn. "fr/cart/" gives path "cart/" and lang "fr", a bare "en"
    // gives an empty path and "en", and a path with no code keeps the given default.
    for (std::string_view code : {"ar", "fr", "en"}) {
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

void answerPage(const Rendered& html, Reply& reply) {
    // A failed render becomes a 500 reply with the render error as plain text.
    if (!html) return core::api::writePlain(reply, 500, html.error());
    reply.status = 200;
    reply.setContent(*html, "text/html; charset=utf-8");
}

void preview(core::App& app, const core::api::Request& request, Reply& reply) {
    const std::string& id = request.param(0);
    std::string path = request.param(1);
    // Only a name after "images/" is served as a picture; "images/" alone falls through to the
    // page routes and ends in a 404.
    if (path.size() > imagesPrefix.size() && path.starts_with(imagesPrefix))
        return servePicture(app, request, std::string_view(path).substr(imagesPrefix.size()),
                            reply);

    std::optional<store::Site> site;
    {
        std::lock_guard lock(app.mu);
        // The site is copied rather than pointed to, so it can change after the lock is released
        // without affecting this render.
        if (const store::Site* live = app.findSiteLocked(id)) site = *live;
    }
    if (!site) return core::api::writeNotFound(reply);
    const std::string root = "/preview/" + id + "/";
    // Without a language code in the path, the page uses the store's first normalised language.
    const std::string lang = takeLanguage(path, store::normLangs(site->langs).front());
    // Every reply after this point, including 404s, is sent with no-store.
    reply.setHeader("Cache-Control", "no-store");

    if (path.empty() || path == "index.html")
        return answerPage(renderHome(*site, root, lang, true), reply);
    if (path == "cart/") return answerPage(renderCart(*site, root, lang, true), reply);
    if (path.starts_with("assets/") && path.ends_with(".css")) {
        reply.status = 200;
        return reply.setContent(storeCSS(site->theme), "text/css; charset=utf-8");
    }
    if (path.starts_with("assets/") && path.ends_with(".js")) {
        reply.status = 200;
        const std::string_view script = storeScript();
        return reply.setContent(std::string(script), "application/javascript; charset=utf-8");
    }
    if (path.starts_with("p/")) {
        // Item paths are "p/ID", with slashes around ID ignored, so "p/42/" and "p/42" find the
        // same item. An unknown id ends in a 404.
        const std::string_view itemID = trimSlashes(std::string_view(path).substr(2));
        for (const auto& item : site->items)
            if (item.id == itemID)
                return answerPage(renderItem(*site, item, root, lang, true), reply);
    }
    core::api::writeNotFound(reply);
}

}  // namespace

void addRoutes(core::api::Router& router, core::App& app) {
    router.add("GET", "/preview/{id}/{path...}",
               [&app](const auto& request, auto& reply) { preview(app, request, reply); });
}

}  // namespace storefront
