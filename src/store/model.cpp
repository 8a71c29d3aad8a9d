/*
 * Computes read-only views of a store record (price ranges, sold-out and visible items,
 * categories, picture names, language paths, slugs) and upgrades older records in place. The views
 * walk the items in stored order. migrate is the only function that writes. It folds a legacy
 * single product into an item, resets an unknown theme, currency, delivery mode or font,
 * normalises the languages and gives every item without options one option. Callers are expected
 * to save the record when migrate returns true.
 */
#include "store/model.h"

#include <algorithm>

#include "store/rules.h"
#include "util/ids.h"
#include "util/text.h"

namespace store {

std::pair<std::int64_t, std::int64_t> priceRange(const Item& item) {
    if (item.options.empty()) return {0, 0};
    std::int64_t low = INT64_MAX, high = INT64_MIN;
    for (const auto& o : item.options) {
        // optionPrice decides each option's effective price. low and high start at the extremes so
        // that the first option sets both.
        const std::int64_t p = optionPrice(item, o);
        low = std::min(low, p);
        high = std::max(high, p);
    }
    return {low, high};
}

bool soldOut(const Item& item) {
    // all_of holds on an empty list, so an item with no options counts as sold out. migrate gives
    // every item at least one option.
    return std::ranges::all_of(item.options, [](const Option& o) { return optionMax(o) < 0; });
}

bool isVisible(const Item& item) {
    // Only the item's own price is checked; option prices do not make an item visible.
    return !item.hidden && !item.name.empty() && item.price > 0;
}

std::vector<std::string> categories(const Site& site) {
    std::vector<std::string> list;
    // Categories keep first-seen order without duplicates. Hidden items are skipped, but unnamed
    // or unpriced items still contribute.
    for (const auto& item : site.items)
        if (!item.hidden && !item.category.empty() &&
            std::ranges::find(list, item.category) == list.end())
            list.push_back(item.category);
    return list;
}

std::int64_t deliveryFee(const Site& site) {
    // Any mode other than "flat" gives no fee.
    return site.deliveryMode == "flat" ? site.deliveryFee : 0;
}

std::string langBase(const Site& site, std::string_view root, std::string_view lang) {
    // The first language is served at the root and every other one under its own folder. With
    // langs {"ar", "fr"} and root "/", "ar" gives "/" and "fr" gives "/fr/".
    if (!site.langs.empty() && site.langs.front() == lang) return std::string(root);
    return std::string(root) + std::string(lang) + "/";
}

// Holds the logo, the cover, then item photos in order, each non-empty name once. dropUnused
// relies on this list.
std::vector<std::string> allImages(const Site& site) {
    std::vector<std::string> names;
    auto add = [&](const std::string& name) {
        if (!name.empty() && std::ranges::find(names, name) == names.end()) names.push_back(name);
    };
    add(site.logo);
    add(site.cover);
    for (const auto& item : site.items)
        for (const auto& image : item.images) add(image);
    return names;
}

// The pointers refer into site.items and stay valid only while that vector is neither resized nor
// destroyed.
std::vector<const Item*> visibleItems(const Site& site) {
    std::vector<const Item*> items;
    for (const auto& item : site.items)
        if (isVisible(item)) items.push_back(&item);
    return items;
}

std::vector<std::string> normLangs(const std::vector<std::string>& codes) {
    std::vector<std::string> kept;
    for (const auto& raw : codes) {
        // Codes are trimmed and lower-cased before the check, so " AR " is tested as "ar". An
        // empty or all-unknown list becomes {"ar"}.
        std::string code = util::asciiLower(util::trim(raw));
        const bool known = isLanguage(code);
        if (known && std::ranges::find(kept, code) == kept.end()) kept.push_back(std::move(code));
    }
    if (kept.empty()) kept.push_back("ar");
    return kept;
}

std::string projectSlug(std::string_view title) {
    std::string slug;
    // Only ASCII letters and digits survive. Every other code point, non-ASCII letters included,
    // becomes one hyphen, and no hyphen is added at the start. "My Shop 2!" becomes "my-shop-2-"
    // and then "my-shop-2".
    for (std::size_t i = 0; i < title.size();) {
        char32_t c = util::nextCodePoint(title, i);
        if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            slug += static_cast<char>(c);
        else if (!slug.empty() && slug.back() != '-')
            slug += '-';
    }
    auto trimHyphens = [](std::string& s) {
        const auto first = s.find_first_not_of('-');
        s = first == std::string::npos ? "" : s.substr(first, s.find_last_not_of('-') - first + 1);
    };
    trimHyphens(slug);
    // Trimming again after the cut keeps a hyphen at position 40 from ending the slug. A title
    // with no ASCII letters or digits gives "shop".
    if (slug.size() > 40) {
        slug.resize(40);
        trimHyphens(slug);
    }
    return slug.empty() ? "shop" : slug;
}

namespace {

// Features become "- " lines after the description. An unnamed product takes the store title. The
// product's tagline, currency, contact and delivery settings replace the store's. The new item
// gets no options here; the loop in migrate adds one.
void adoptLegacyProduct(Site& site) {
    const legacyProduct& p = *site.product;
    std::string description = p.description;
    for (const auto& feature : p.features) description += "\n- " + feature;
    Item item;
    item.id = util::newID(8);
    item.name = p.name.empty() ? site.title : p.name;
    item.description = std::string(util::trim(description));
    item.price = p.price;
    item.oldPrice = p.oldPrice;
    item.images = p.images;
    item.createdAt = site.createdAt;
    site.items.push_back(std::move(item));
    site.tagline = p.tagline;
    site.currency = p.currency;
    site.whatsapp = p.whatsapp;
    site.deliveryMode = p.deliveryMode;
    site.deliveryFee = p.deliveryFee;
    site.wilayas = p.wilayas;
    site.product.reset();
}

}  // namespace

bool migrate(Site& site) {
    bool changed = false;
    if (site.product) {
        adoptLegacyProduct(site);
        changed = true;
    }
    if (!isTheme(site.theme)) {
        site.theme = themeIds[0];
        changed = true;
    }
    if (site.currency.empty()) {
        site.currency = "دج";
        changed = true;
    }
    // This runs after the legacy product is adopted, so the product's delivery mode is checked
    // too.
    if (site.deliveryMode != "flat" && site.deliveryMode != "free") {
        site.deliveryMode = "free";
        changed = true;
    }
    if (site.itemsMissing) {
        site.itemsMissing = false;
        changed = true;
    }
    // Normalising the languages and clearing an unknown font do not set changed, so on their own
    // they do not call for a save.
    site.langs = normLangs(site.langs);
    if (!site.font.empty() && !isFont(site.font)) site.font.clear();
    // The default announcement is added only when an earlier step changed the record. This runs
    // before the options loop, so a record whose only upgrade is a missing option keeps an empty
    // announcement.
    if (site.announcement.empty() && changed) site.announcement = defaultAnnouncement;
    for (auto& item : site.items) {
        if (!item.options.empty()) continue;
        // The added option has an empty label and price 0, so the item's own price applies.
        Option only;
        only.id = util::newID(6);
        item.options.push_back(std::move(only));
        changed = true;
    }
    return changed;
}

}  // namespace store
