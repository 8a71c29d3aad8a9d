#pragma once
// Store records as they live in memory, in sites.json and in the store view.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/json.h"

namespace store {

inline constexpr std::int64_t maxMoney = 1'000'000'000;
inline constexpr std::string_view defaultAnnouncement =
    "الدفع عند الاستلام · التوصيل إلى جميع الولايات";

struct Option {
    std::string id;
    std::string label;
    std::int64_t price = 0;  // 0: the item's price applies
    std::int64_t variant = 0;
    std::optional<std::int64_t> stock;  // absent: not tracked
};

struct ItemText {
    std::string name, category, description;
};

struct Item {
    std::string id;
    std::string name;
    std::string description;
    std::string category;
    std::int64_t price = 0;
    std::int64_t oldPrice = 0;
    std::vector<std::string> images;
    std::vector<Option> options;
    bool hidden = false;
    bool sample = false;
    std::int64_t stockProduct = 0;
    std::int64_t createdAt = 0;
    std::map<std::string, ItemText> tr;
};

struct SiteText {
    std::string title, tagline, announcement, about;
};

struct DeployRecord {
    std::string id;
    std::string url;
    std::int64_t at = 0;
};

// The one-product record of earlier versions; read only, turned into an item by migrate().
struct legacyProduct {
    std::string name, tagline;
    std::int64_t price = 0, oldPrice = 0;
    std::string currency, description;
    std::vector<std::string> features, images;
    std::string whatsapp, deliveryMode;
    std::int64_t deliveryFee = 0;
    std::vector<int> wilayas;
};

struct Site {
    std::string id;
    std::string title;
    std::string project;
    std::string url;
    std::int64_t createdAt = 0;
    std::int64_t updatedAt = 0;
    std::int64_t publishedAt = 0;
    std::string theme;
    std::string tagline;
    std::string announcement;
    std::string about;
    std::string logo;
    std::string cover;
    std::string currency;
    std::string whatsapp;
    std::string phone;
    std::string facebook;
    std::string instagram;
    std::string tiktok;
    std::string deliveryMode;
    std::int64_t deliveryFee = 0;
    std::vector<int> wilayas;
    std::string font;
    std::vector<std::string> langs;
    std::map<std::string, SiteText> tr;
    std::vector<Item> items;
    std::int64_t stockSynced = 0;
    std::vector<DeployRecord> deployments;
    std::optional<legacyProduct> product;

    // Set when the record was read with its item list null or absent; migrate() repairs it.
    bool itemsMissing = false;
};

// Lowest and highest effective option price; (0, 0) without options.
std::pair<std::int64_t, std::int64_t> priceRange(const Item& item);
bool soldOut(const Item& item);
// Not hidden, named and priced: what the storefront shows and the order worker sells.
bool isVisible(const Item& item);

std::vector<std::string> categories(const Site& site);
std::int64_t deliveryFee(const Site& site);
std::string langBase(const Site& site, std::string_view root, std::string_view lang);
std::vector<std::string> allImages(const Site& site);
std::vector<const Item*> visibleItems(const Site& site);
// Upgrades a record of any earlier form in place; true when something that must be saved changed.
bool migrate(Site& site);

std::vector<std::string> normLangs(const std::vector<std::string>& codes);
std::string projectSlug(std::string_view title);

util::json::Value toJSON(const Option& o);
util::json::Value toJSON(const ItemText& t);
util::json::Value toJSON(const Item& i);
util::json::Value toJSON(const SiteText& t);
util::json::Value toJSON(const DeployRecord& d);
util::json::Value toJSON(const Site& s);

bool read(const util::json::Value& v, Option& o);
bool read(const util::json::Value& v, ItemText& t);
bool read(const util::json::Value& v, Item& i);
bool read(const util::json::Value& v, SiteText& t);
bool read(const util::json::Value& v, DeployRecord& d);
bool read(const util::json::Value& v, legacyProduct& p);
bool read(const util::json::Value& v, Site& s);
// The record without its province list, which a caller reads its own way.
bool readWithoutWilayas(const util::json::Value& v, Site& s);

}  // namespace store
