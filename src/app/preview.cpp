/*
 * Serves a store's preview from the local state. A copy of the store is taken under App::mu, and
 * the path after the store id decides the answer. Paths under images/ go to serveVariant, which
 * matches the requested variant's key against the store's described pictures and gets the file
 * from store::variantFile. Any other path first loses a leading language code, then becomes the
 * home page, the cart, an item page, the style sheet or the script. Anything else is a 404.
 */
#include <mutex>
#include <optional>

#include "app/handlers.h"
#include "http/answers.h"
#include "http/files.h"
#include "store/images.h"
#include "store/rules.h"
#include "store/variants.h"
#include "storefront/render.h"

namespace app {

namespace {

using Reply = http::Response;

// serveVariant receives only the part of the path after this prefix, which store::parseVariantName
// then reads.
constexpr std::string_view imagesPrefix = "images/";

// A variant of one of the store's pictures, made on first request as a publish would make it.
void serveVariant(App& app, const http::Request& request, const store::Site& site,
                  std::string_view name, Reply& reply) {
    const auto variant = store::parseVariantName(name);
    if (!variant) return http::writeNotFound(reply);
    // The loop stops at the first picture whose key matches, so a later picture with the same key
    // is never tried. A name that does not parse, a key matching no picture, or a source or
    // variant file that cannot be had all end in the 404 below.
    for (const auto& [image, info] : app.pictures.describe(app.dir, site)) {
        if (info.key != variant->key) continue;
        const auto source = store::imageFile(app.dir, site.id, image);
        if (!source) break;
        const auto file = store::variantFile(app.dir, *source, info, variant->width);
        if (!file) break;
        return http::sendPicture(request, reply, *file);
    }
    http::writeNotFound(reply);
}

// Takes a leading language code off the path, as the address layout puts it there.
std::string takeLanguage(std::string& path, std::string lang) {
    // Every code is tested with no break, so after one is removed the remaining codes are checked
    // against the shortened path. For a code X, "X/cart/" becomes "cart/" and "X" alone becomes
    // the empty path, the home page. With no match, the language passed in is returned unchanged.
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

// Lets "p/abc/" and "p/abc" name the same item: substr(2) gives "abc/", which trims to "abc".
std::string_view trimSlashes(std::string_view s) {
    while (s.starts_with('/')) s.remove_prefix(1);
    while (s.ends_with('/')) s.remove_suffix(1);
    return s;
}

// A failed render answers 500 with its error as plain text. The content type is taken from the
// name given, which is why pages pass "index.html": a path like "cart/" has no extension.
void answer(std::string_view path, const storefront::Rendered& body, Reply& reply) {
    if (!body) return http::writePlain(reply, 500, body.error());
    reply.status = 200;
    reply.setContent(*body, http::contentType(path));
}

}  // namespace

void preview(App& app, const http::Request& request, Reply& reply) {
    const std::string& id = request.param(0);
    std::string path = request.param(1);
    // The store is copied and the lock released before rendering, so rendering reads a fixed copy
    // while edits go on.
    std::optional<store::Site> site;
    {
        std::lock_guard lock(app.mu);
        if (const store::Site* live = app.findSiteLocked(id)) site = *live;
    }
    if (!site) return http::writeNotFound(reply);
    if (path.starts_with(imagesPrefix))
        return serveVariant(app, request, *site, std::string_view(path).substr(imagesPrefix.size()),
                            reply);
    const store::PictureSet pictures = app.pictures.describe(app.dir, *site);
    const std::string root = "/preview/" + id + "/";
    // With no language code in the path, the first of the store's normalised languages is used.
    const std::string lang = takeLanguage(path, store::normLangs(site->langs).front());
    // Set before the branches, so the 404 and 500 answers below carry it too; image variants
    // return earlier without it.
    reply.setHeader("Cache-Control", "no-store");

    if (path.empty() || path == "index.html")
        return answer("index.html", storefront::renderHome(*site, pictures, root, lang, true),
                      reply);
    if (path == "cart/")
        return answer("index.html", storefront::renderCart(*site, pictures, root, lang, true),
                      reply);
    if (path.starts_with("assets/") && path.ends_with(".css"))
        return answer(path, storefront::storeCSS(site->theme), reply);
    if (path.starts_with("assets/") && path.ends_with(".js"))
        return answer(path, std::string(storefront::storeScript()), reply);
    if (path.starts_with("p/")) {
        const std::string_view itemID = trimSlashes(std::string_view(path).substr(2));
        for (const auto& item : site->items)
            if (item.id == itemID)
                return answer("index.html",
                              storefront::renderItem(*site, pictures, item, root, lang, true),
                              reply);
    }
    http::writeNotFound(reply);
}

}  // namespace app
