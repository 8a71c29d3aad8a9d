/*
 * Handlers for one store: each decodes its request body when it has one, then hands a step to
 * withSite, which gets the Site and returns a JSON value or an error. Most edits go through
 * savedEdit, so the edit runs first and only a successful edit reaches saveSite, whose result is
 * the answer. createSite, deleteSite and servePicture work on app.sites themselves and take app.mu
 * for that. Edits that can replace or remove pictures pass the old picture names to dropUnused
 * afterwards.
 */
#include <algorithm>

#include "app/handlers.h"
#include "app/site_view.h"
#include "http/answers.h"
#include "http/files.h"
#include "store/edit.h"
#include "store/images.h"
#include "store/samples.h"

namespace app {

namespace {

using http::Request;
using Reply = http::Response;
using store::Site;
using util::Result;
using util::json::Value;

// A store step that applies one edit and, when it succeeds, saves the store.
template <class Edit>
SiteStep savedEdit(App& app, Edit edit) {
    // The edit is moved into the step. Its own by-reference captures (r, request) stay valid only
    // while the handler that built the step is running.
    return [&app, edit = std::move(edit)](Site& site) -> Result<Value> {
        // A failed edit passes its error on unchanged and nothing is saved.
        if (auto done = edit(site); !done) return std::unexpected(done.error());
        return saveSite(app, site);
    };
}

}  // namespace

void readSite(App& app, const Request& request, Reply& reply) {
    // The step only renders the view, so reading never saves.
    withSite(app, request, reply, [](Site& site) -> Result<Value> { return siteView(site); });
}

void createSite(App& app, const Request& request, Reply& reply) {
    store::CreateRequest r;
    // When decoding fails the handler returns without writing anything more.
    if (!http::decode(reply, request, r)) return;
    Site site = store::newSite(r);
    // The lock is taken after the site is built. Only the sample copy, the list change and the
    // save run under it.
    std::lock_guard lock(app.mu);
    // Samples are added unless the request sets samples to false: a missing field counts as true.
    if (r.samples.value_or(true)) store::addSamples(app.dir, site);
    app.sites.push_back(std::move(site));
    // A failed write keeps the store in memory; the next successful save writes it.
    if (!app.saveLocked()) return http::writeErr(reply, 500, saveFailed);
    // back() is the site pushed above, still under the same lock.
    http::writeOK(reply, siteView(app.sites.back()));
}

// A picture folder goes only with a store that went; the id is a plain name by then, checked with
// every path value, and equal to the removed record's own.
void deleteSite(App& app, const Request& request, Reply& reply) {
    const std::string& id = request.param(0);
    std::lock_guard lock(app.mu);
    // erase_if returns how many records went. For an unknown id it is 0, nothing is saved or
    // removed, and the answer is still ok, so deleting twice answers the same.
    if (std::erase_if(app.sites, [&](const Site& site) { return site.id == id; }) > 0) {
        (void)app.saveLocked();  // a failure is logged and does not change the answer
        store::removeImageFolder(app.dir, id);
    }
    http::writeOK(reply, {{"ok", true}});
}

void saveSettings(App& app, const Request& request, Reply& reply) {
    store::SettingsRequest r;
    if (!http::decode(reply, request, r)) return;
    withSite(app, request, reply, savedEdit(app, [&](Site& site) -> Result<void> {
                 // The old logo and cover must be copied before applySettings overwrites them.
                 // dropUnused then gets the names the new settings may no longer use.
                 const std::vector<std::string> pictures = {site.logo, site.cover};
                 store::applySettings(site, r);
                 store::dropUnused(app.dir, site, pictures);
                 return {};
             }));
}

void chooseTheme(App& app, const Request& request, Reply& reply) {
    store::ThemeRequest r;
    if (!http::decode(reply, request, r)) return;
    withSite(app, request, reply,
             savedEdit(app, [&](Site& site) { return store::setTheme(site, r.theme); }));
}

void chooseFont(App& app, const Request& request, Reply& reply) {
    store::FontRequest r;
    if (!http::decode(reply, request, r)) return;
    withSite(app, request, reply,
             savedEdit(app, [&](Site& site) { return store::setFont(site, r.font); }));
}

void saveItem(App& app, const Request& request, Reply& reply) {
    store::ItemRequest r;
    if (!http::decode(reply, request, r)) return;
    withSite(app, request, reply, [&](Site& site) -> Result<Value> {
        auto id = store::saveItem(site, r);
        if (!id) return std::unexpected(id.error());
        auto view = saveSite(app, site);
        // A failed save returns its error even though the item is already in the site in memory.
        if (!view) return view;
        return Value{{"item", *id}, {"site", std::move(*view)}};
    });
}

void deleteItem(App& app, const Request& request, Reply& reply) {
    withSite(app, request, reply, savedEdit(app, [&](Site& site) -> Result<void> {
                 // param(1) is the item id. The removed item's images become candidates for
                 // dropUnused.
                 auto removed = store::removeItem(site, request.param(1));
                 if (!removed) return std::unexpected(removed.error());
                 store::dropUnused(app.dir, site, removed->images);
                 return {};
             }));
}

void deleteSamples(App& app, const Request& request, Reply& reply) {
    withSite(app, request, reply, savedEdit(app, [&](Site& site) -> Result<void> {
                 store::removeSamples(app.dir, site);
                 return {};
             }));
}

void reorderItems(App& app, const Request& request, Reply& reply) {
    store::OrderRequest r;
    if (!http::decode(reply, request, r)) return;
    withSite(app, request, reply,
             savedEdit(app, [&](Site& site) { return store::reorderItems(site, r.items); }));
}

void uploadPicture(App& app, const Request& request, Reply& reply) {
    store::UploadRequest r;
    if (!http::decode(reply, request, r)) return;
    // The data URL is parsed before withSite, so a malformed upload is refused without touching
    // the store.
    auto picture = store::parseDataURL(r.data);
    if (!picture) return http::writeFailure(reply, picture.error());
    withSite(app, request, reply, savedEdit(app, [&](Site& site) {
                 return store::attachPicture(app.dir, site, r.target, *picture);
             }));
}

void deletePicture(App& app, const Request& request, Reply& reply) {
    withSite(app, request, reply, savedEdit(app, [&](Site& site) {
                 return store::deletePhoto(app.dir, site, request.param(1), request.param(2));
             }));
}

// The lock covers only the store check; the file is sent without it.
void servePicture(App& app, const Request& request, Reply& reply) {
    std::optional<std::filesystem::path> file;
    {
        std::lock_guard lock(app.mu);
        // A file is looked up only for a store that exists. An unknown store and a missing file
        // both end in 404.
        if (app.findSiteLocked(request.param(0)))
            file = store::imageFile(app.dir, request.param(0), request.param(1));
    }
    if (!file) return http::writeNotFound(reply);
    http::sendPicture(request, reply, *file);
}

}  // namespace app
