/*
 * Answers the admin interface's starting state as one JSON object. It holds the account and
 * Telegram details when their tokens are set and null otherwise, plus the fonts, themes and
 * language names, and each store's id, title and address. It also holds the output folder, the
 * update status and the version. The stock link is checked before App::mu is taken. Everything
 * else is read under that lock, so the object shows one moment of the state.
 */
#include <mutex>

#include "app/handlers.h"
#include "http/answers.h"
#include "integrations/stock.h"
#include "storefront/catalog.h"
#include "util/version.h"

namespace app {

namespace {

using util::json::Object;
using util::json::Value;

Value fontList() {
    Value list = Value::array();
    // Unlike themeList, each font keeps its query.
    for (const auto& f : storefront::fonts())
        list.push_back(Object()
                           .add("id", f.id)
                           .add("name", f.name)
                           .add("family", f.family)
                           .add("query", f.query)
                           .take());
    return list;
}

// Without the font query, which only pages need.
Value themeList() {
    Value list = Value::array();
    for (const auto& t : storefront::themes()) {
        Value colors = Value::array();
        // A theme's colors become a JSON array in their listed order.
        for (const auto color : t.colors) colors.push_back(color);
        list.push_back(Object()
                           .add("id", t.id)
                           .add("name", t.name)
                           .add("desc", t.desc)
                           .add("colors", std::move(colors))
                           .take());
    }
    return list;
}

Value languageNames() {
    std::map<std::string, std::string> names;
    // The std::map sorts the names by id. Where two languages share an id, emplace keeps the first
    // one's name.
    for (const auto& language : storefront::languages()) names.emplace(language.id, language.name);
    return util::json::toJSON(names);
}

Value siteList(const std::vector<store::Site>& sites) {
    Value list = Value::array();
    for (const auto& s : sites)
        list.push_back(Object().add("id", s.id).add("title", s.title).add("url", s.url).take());
    return list;
}

}  // namespace

void readState(App& app, const http::Request&, http::Response& reply) {
    // The connection file is read from disk: not while the state is held.
    const bool stockInstalled = integrations::stockLink(app.stockDir).has_value();
    std::lock_guard lock(app.mu);
    const savedConfig& cfg = app.cfg;
    // The token's presence decides: with no token the account details are null even if the saved
    // fields hold values.
    const Value cloudflare =
        app.cfToken.empty()
            ? Value()
            : Object().add("accountId", cfg.cfAccount).add("accountName", cfg.cfName).take();
    const Value telegram = app.tgToken.empty() ? Value()
                                               : Object()
                                                     .add("bot", cfg.tgBot)
                                                     .add("chat", cfg.tgChat)
                                                     .add("chatName", cfg.tgChatName)
                                                     .take();
    http::writeOK(reply, Object()
                             .add("cloudflare", cloudflare)
                             .add("fonts", fontList())
                             .add("langNames", languageNames())
                             .add("outDir", app.outDir.string())
                             .add("sites", siteList(app.sites))
                             .add("stockInstalled", stockInstalled)
                             .add("telegram", telegram)
                             .add("themes", themeList())
                             .add("update", app.newVersion ? toJSON(*app.newVersion) : Value())
                             .add("updating", app.updating)
                             .add("version", util::version)
                             .take());
}

}  // namespace app
