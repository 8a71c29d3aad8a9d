#pragma once
// The order worker of a published store: the catalogue baked into it and the script text.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "store/model.h"
#include "util/json.h"

namespace orders {

struct WorkerOption {
    std::string label;
    std::int64_t price = 0;    // the option's own price, else the item's
    std::int64_t max = 0;      // 0 no limit, n > 0 that many left, -1 sold out
    std::int64_t variant = 0;  // stock app variant; left out of the JSON when 0
};

struct WorkerItem {
    std::string name;
    std::map<std::string, WorkerOption> options;  // by option id
};

struct WorkerConfig {
    std::string site;
    std::string store;
    std::int64_t delivery = 0;
    std::string currency;
    std::map<std::string, std::string> wilayas;  // decimal code -> Arabic name
    std::map<std::string, WorkerItem> items;     // by item id; visible items only
};

WorkerConfig workerConfig(const store::Site& site);
// What the worker reads from its environment, as a Pages deployment configuration: the orders
// database bound as DB, and the Telegram chat and bot token (null when there is none, which
// removes one an earlier publish set).
util::json::Value deploymentConfig(std::string_view ordersDb, std::string_view botToken,
                                   std::string_view chatId);
// The worker template with the store's catalogue in place of its placeholder.
std::string buildWorker(const WorkerConfig& config);
// The paths that run the worker, as Pages' `_routes.json` names them: the order route only, so
// that pages are served as static files (with their header rules) and never count as requests.
extern const std::string_view workerRoutes;

util::json::Value toJSON(const WorkerOption& o);
util::json::Value toJSON(const WorkerItem& i);
util::json::Value toJSON(const WorkerConfig& c);

}  // namespace orders
