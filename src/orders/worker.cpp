/*
 * Builds what the published store's order worker is given. workerConfig gathers the site's id,
 * title, delivery fee, currency, the provinces it delivers to and its visible items with their
 * options. The toJSON overloads turn that into JSON objects. buildWorker encodes the result into
 * the embedded worker.js template. deploymentConfig builds the deployment's environment
 * separately, binding the orders database and the Telegram variables.
 */
#include "orders/worker.h"

#include "store/rules.h"
#include "storefront/catalog.h"
#include "util/embedded.h"

namespace orders {

using util::json::Object;
using util::json::Value;

namespace {

constexpr std::string_view placeholder = "__CFG__";
// The Workers runtime's behaviour the script is written for.
constexpr std::string_view compatibilityDate = "2025-09-01";

// An empty wilayas list means every province is served; otherwise only listed codes are. With
// wilayas {16, 31}, code 16 is served and code 5 is not.
bool deliversTo(const store::Site& site, int code) {
    return site.wilayas.empty() || std::ranges::find(site.wilayas, code) != site.wilayas.end();
}

}  // namespace

WorkerConfig workerConfig(const store::Site& site) {
    WorkerConfig config{.site = site.id,
                        .store = site.title,
                        .delivery = store::deliveryFee(site),
                        .currency = site.currency,
                        .wilayas = {},
                        .items = {}};
    // Keys are the decimal text of each code, so the map orders them as text: "10" comes before
    // "2".
    for (int code = 1; code <= store::provinceCount; ++code)
        if (deliversTo(site, code))
            config.wilayas.emplace(std::to_string(code), storefront::provinceArabic(code));
    for (const store::Item* item : store::visibleItems(site)) {
        // operator[] makes the entry on first sight of an id, so two items sharing an id merge
        // into one entry: the later name wins and their options are combined.
        WorkerItem& entry = config.items[item->id];
        entry.name = item->name;
        for (const auto& option : item->options)
            entry.options[option.id] = {option.label, store::optionPrice(*item, option),
                                        store::optionMax(option), option.variant};
    }
    return config;
}

Value deploymentConfig(std::string_view ordersDb, std::string_view botToken,
                       std::string_view chatId) {
    Value token = nullptr;
    // An empty token stays JSON null rather than becoming a secret with an empty value.
    if (!botToken.empty()) token = {{"type", "secret_text"}, {"value", botToken}};
    return {
        {"compatibility_date", compatibilityDate},
        {"d1_databases", {{"DB", {{"id", ordersDb}}}}},
        {"env_vars",
         {{"TG_CHAT", {{"type", "plain_text"}, {"value", chatId}}}, {"TG_TOKEN", token}}},
    };
}

// The worker's one route, ORDER_PATH of worker.js.
const std::string_view workerRoutes = R"({"version":1,"include":["/api/order"],"exclude":[]})";

std::string buildWorker(const WorkerConfig& config) {
    std::string script(util::embeddedFile("src/orders/worker.js").value_or(""));
    // Only the first placeholder is replaced. A template without one is returned unchanged, and a
    // missing embedded file yields an empty script.
    if (const auto at = script.find(placeholder); at != std::string::npos)
        script.replace(at, placeholder.size(), util::json::encode(toJSON(config)));
    return script;
}

Value toJSON(const WorkerOption& o) {
    Object v;
    v.add("label", o.label).add("price", o.price).add("max", o.max);
    if (o.variant != 0) v.add("variant", o.variant);
    return v.take();
}

Value toJSON(const WorkerItem& i) {
    return Object().add("name", i.name).add("options", util::json::toJSON(i.options)).take();
}

Value toJSON(const WorkerConfig& c) {
    using util::json::toJSON;
    return Object()
        .add("site", c.site)
        .add("store", c.store)
        .add("delivery", c.delivery)
        .add("currency", c.currency)
        .add("wilayas", toJSON(c.wilayas))
        .add("items", toJSON(c.items))
        .take();
}

}  // namespace orders
