/*
 * Registers the store's HTTP operations with the router, each with its own body size limit, and
 * implements their handlers. A handler decodes its typed request first, then runs a step on the
 * addressed store through core::withSite; edits are wrapped by savedEdit, so a store is saved only
 * after an edit that succeeded. createSite and deleteSite work on app.sites directly while holding
 * app.mu, and servePicture holds it only for the store lookup. Every route's lambda keeps the App
 * by reference, so the App has to outlive the router.
 */
#include "store/routes.h"

#include <algorithm>

#include "core/site_api.h"
#include "store/edit.h"
#include "store/images.h"
#include "store/picture_server.h"
#include "store/samples.h"

namespace store {

namespace {

using core::App;
using core::api::Reply;
using core::api::Request;
using core::api::Result;
using util::json::Value;

// Limits in bytes: 16 KiB to create a store, 256 KiB for settings or an item, 4 KiB for a theme or
// font choice, 64 KiB for an order and 8 MiB for an upload.
constexpr std::size_t createLimit = 16'384;
constexpr std::size_t editLimit = 262'144;
constexpr std::size_t choiceLimit = 4'096;
constexpr std::size_t orderLimit = 65'536;
constexpr std::size_t uploadLimit = 8'388'608;
// Routes that read no body take the core's small limit.
constexpr std::size_t unread = core::api::smallBody;

// A store step that applies one edit and, when it succeeds, saves the store.
template <class Edit>
core::SiteStep savedEdit(App& app, Edit edit) {
    // The edit is held by value and the App by reference; an edit's error is passed on unchanged
    // and nothing is saved, while success answers with whatever core::saveSite returns.
    return [&app, edit = std::move(edit)](Site& site) -> Result<Value> {
        if (auto done = edit(site); !done) return std::unexpected(done.error());
        return core::saveSite(app, site);
    };
}

// Read only: the step renders the view and saves nothing.
void readSite(App& app, const Request& request, Reply& reply) {
    core::withSite(app, request, reply,
                   [](Site& site) -> Result<Value> { return core::siteView(site); });
}

void createSite(App& app, const Request& request, Reply& reply) {
    CreateRequest r;
    // decode writes its own error reply when it fails, so the handler only returns.
    if (!core::api::decode(reply, request, r)) return;
    Site site = newSite(r);
    // The lock is taken after decoding and building, so newSite runs without app.mu; addSamples,
    // which expects the lock, and the push run under it.
    std::lock_guard lock(app.mu);
    // Samples are added unless the request sets samples to false; an absent field counts as true.
    if (r.samples.value_or(true)) addSamples(app.dir, site);
    app.sites.push_back(std::move(site));
    // A failed write keeps the store in memory; the next successful save writes it.
    if (!app.saveLocked()) return core::api::writeErr(reply, 500, core::saveFailed);
    // back() is the store pushed above, since the lock is still held.
    core::api::writeOK(reply, core::siteView(app.sites.back()));
}

// A picture folder goes only with a store that went; the id is a plain name by then, checked with
// every path value, and equal to the removed record's own.
void deleteSite(App& app, const Request& request, Reply& reply) {
    // param(0) is the {id} path segment.
    const std::string& id = request.param(0);
    std::lock_guard lock(app.mu);
    // erase_if gives how many records went, so the folder is removed only when one did; an unknown
    // id still answers ok, so repeating a delete gives the same answer.
    if (std::erase_if(app.sites, [&](const Site& site) { return site.id == id; }) > 0) {
        (void)app.saveLocked();  // a failure is logged and does not change the answer
        removeImageFolder(app.dir, id);
    }
    core::api::writeOK(reply, {{"ok", true}});
}

void saveSettings(App& app, const Request& request, Reply& reply) {
    SettingsRequest r;
    if (!core::api::decode(reply, request, r)) return;
    core::withSite(app, request, reply, savedEdit(app, [&](Site& site) -> Result<void> {
                       // The logo and cover names are copied before the settings change them, so
                       // dropUnused can delete the files the new settings no longer name.
                       const std::vector<std::string> pictures = {site.logo, site.cover};
                       applySettings(site, r);
                       dropUnused(app.dir, site, pictures);
                       return {};
                   }));
}

void chooseTheme(App& app, const Request& request, Reply& reply) {
    ThemeRequest r;
    if (!core::api::decode(reply, request, r)) return;
    core::withSite(app, request, reply,
                   savedEdit(app, [&](Site& site) { return setTheme(site, r.theme); }));
}

void chooseFont(App& app, const Request& request, Reply& reply) {
    FontRequest r;
    if (!core::api::decode(reply, request, r)) return;
    core::withSite(app, request, reply,
                   savedEdit(app, [&](Site& site) { return setFont(site, r.font); }));
}

void saveItemRoute(App& app, const Request& request, Reply& reply) {
    ItemRequest r;
    if (!core::api::decode(reply, request, r)) return;
    // No savedEdit here because the answer carries the new item's id as well as the store view:
    // {"item": id, "site": view}.
    core::withSite(app, request, reply, [&](Site& site) -> Result<Value> {
        auto id = saveItem(site, r);
        if (!id) return std::unexpected(id.error());
        auto view = core::saveSite(app, site);
        // A failed save is returned as it stands.
        if (!view) return view;
        return Value{{"item", *id}, {"site", std::move(*view)}};
    });
}

void deleteItem(App& app, const Request& request, Reply& reply) {
    core::withSite(app, request, reply, savedEdit(app, [&](Site& site) -> Result<void> {
                       // param(1) is {iid}; the removed item's images are handed to dropUnused to
                       // delete those nothing else uses.
                       auto removed = removeItem(site, request.param(1));
                       if (!removed) return std::unexpected(removed.error());
                       dropUnused(app.dir, site, removed->images);
                       return {};
                   }));
}

void deleteSamples(App& app, const Request& request, Reply& reply) {
    core::withSite(app, request, reply, savedEdit(app, [&](Site& site) -> Result<void> {
                       // The count removeSamples gives is not used; a store without samples is
                       // still saved and answered.
                       removeSamples(app.dir, site);
                       return {};
                   }));
}

void reorder(App& app, const Request& request, Reply& reply) {
    OrderRequest r;
    if (!core::api::decode(reply, request, r)) return;
    core::withSite(app, request, reply,
                   savedEdit(app, [&](Site& site) { return reorderItems(site, r.items); }));
}

void uploadPicture(App& app, const Request& request, Reply& reply) {
    UploadRequest r;
    if (!core::api::decode(reply, request, r)) return;
    // The data URL is parsed before the store is looked up, so a malformed upload fails without
    // taking the lock.
    auto picture = parseDataURL(r.data);
    if (!picture) return core::api::writeFailure(reply, picture.error());
    core::withSite(app, request, reply, savedEdit(app, [&](Site& site) {
                       return attachPicture(app.dir, site, r.target, *picture);
                   }));
}

void deletePicture(App& app, const Request& request, Reply& reply) {
    core::withSite(app, request, reply, savedEdit(app, [&](Site& site) {
                       // param(1) and param(2) are the {iid} and {name} segments.
                       return deletePhoto(app.dir, site, request.param(1), request.param(2));
                   }));
}

// The lock covers only the store check; the file is sent without it.
void servePicture(App& app, const Request& request, Reply& reply) {
    std::optional<std::filesystem::path> file;
    {
        std::lock_guard lock(app.mu);
        // imageFile is asked only for a known store; an unknown store, or a name imageFile
        // refuses, leaves file empty and answers 404.
        if (app.findSiteLocked(request.param(0)))
            file = imageFile(app.dir, request.param(0), request.param(1));
    }
    if (!file) return core::api::writeNotFound(reply);
    sendPicture(request.http, reply, *file);
}

}  // namespace

void addRoutes(core::api::Router& router, core::App& app) {
    using Route = void (*)(App&, const Request&, Reply&);
    // One row per route: method, path pattern, handler and body limit.
    const struct {
        const char* method;
        const char* pattern;
        Route handler;
        std::size_t bodyLimit;
    } table[] = {
        {"POST", "/api/sites", createSite, createLimit},
        {"GET", "/api/sites/{id}", readSite, unread},
        {"POST", "/api/sites/{id}/delete", deleteSite, unread},
        {"POST", "/api/sites/{id}/settings", saveSettings, editLimit},
        {"POST", "/api/sites/{id}/theme", chooseTheme, choiceLimit},
        {"POST", "/api/sites/{id}/font", chooseFont, choiceLimit},
        {"POST", "/api/sites/{id}/items", saveItemRoute, editLimit},
        {"POST", "/api/sites/{id}/items/{iid}/delete", deleteItem, unread},
        {"POST", "/api/sites/{id}/samples/delete", deleteSamples, unread},
        {"POST", "/api/sites/{id}/order", reorder, orderLimit},
        {"POST", "/api/sites/{id}/images", uploadPicture, uploadLimit},
        {"POST", "/api/sites/{id}/items/{iid}/images/{name}/delete", deletePicture, unread},
        {"GET", "/images/{id}/{name}", servePicture, unread},
    };
    // Each lambda copies its row's function pointer and keeps app by reference.
    for (const auto& route : table)
        router.add(
            route.method, route.pattern,
            [&app, handler = route.handler](const Request& request, Reply& reply) {
                handler(app, request, reply);
            },
            route.bodyLimit);
}

}  // namespace store
