/*
 * Turns the stock app's variant rows into store items and keeps linked items in step with them.
 * groupByProduct gathers rows by productId; listingRow and importable work on those groups to show
 * and choose products; stockItem builds a new item whose options carry each row's variantId;
 * applyStock later matches options back to fresh rows by that variantId. Quantities pass through
 * wholeStock and prices through store::clampPrice in listing, import and refresh alike. An option
 * whose price equals its item's price is stored with price 0.
 */
#include "integrations/stock_items.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>

#include "store/edit.h"
#include "util/clock.h"
#include "util/ids.h"
#include "util/text.h"

namespace integrations {

namespace {

using util::json::Object;
using util::json::Value;

// A quantity in stock as a whole number, truncated toward zero and held to the range of money.
std::int64_t wholeStock(double available) {
    const double whole = std::trunc(available);
    const auto bound = static_cast<double>(store::maxMoney);
    // Clamping before the cast keeps a huge or infinite quantity within the range of the integer.
    // For example, 2.9 gives 2 and -0.5 gives 0.
    return static_cast<std::int64_t>(std::clamp(whole, -bound, bound));
}

// The smallest positive price of the product's rows; the first row's when none is positive.
std::int64_t productPrice(const StockGroup& product) {
    // Zero means no positive price has been seen yet. Rows priced 0, 1500 and 1200 give 1200.
    std::int64_t lowest = 0;
    for (const auto& row : product.rows)
        if (row.price > 0 && (lowest == 0 || row.price < lowest)) lowest = row.price;
    // front() needs at least one row; every group that groupByProduct makes has one.
    return store::clampPrice(lowest > 0 ? lowest : product.rows.front().price);
}

}  // namespace

std::vector<StockGroup> groupByProduct(const std::vector<StockProduct>& rows) {
    std::vector<StockGroup> products;
    std::unordered_map<std::int64_t, std::size_t> at;
    for (const auto& row : rows) {
        // The index is recorded only for a product's first row, and later rows find it. Rows of
        // products 7, 9, 7 give two groups, 7 with two rows and 9 with one. An index is kept
        // rather than a pointer because push_back may move the groups.
        const auto [it, first] = at.try_emplace(row.productId, products.size());
        if (first) products.push_back({row.productId, {}});
        products[it->second].rows.push_back(row);
    }
    return products;
}

std::set<std::int64_t> linkedProducts(const store::Site& site) {
    std::set<std::int64_t> linked;
    for (const auto& item : site.items)
        if (item.stockProduct > 0) linked.insert(item.stockProduct);
    return linked;
}

Value listingRow(const StockGroup& product, bool added) {
    const StockProduct& first = product.rows.front();
    std::int64_t qty = 0;
    Value variants = Value::array();
    for (const auto& row : product.rows) {
        // qty is the sum of every variant's whole stock; variants without a label are counted but
        // not listed.
        qty += wholeStock(row.available);
        if (!row.label.empty()) variants.push_back(row.label);
    }
    return Object()
        .add("id", product.productId)
        .add("name", first.name)
        .add("category", first.category)
        .add("price", productPrice(product))
        .add("qty", qty)
        .add("variants", std::move(variants))
        .add("photo", !first.photo.empty())
        .add("added", added)
        .take();
}

std::vector<const StockGroup*> importable(const store::Site& site,
                                          const std::vector<StockGroup>& products,
                                          const std::vector<std::int64_t>& requested) {
    std::unordered_map<std::int64_t, const StockGroup*> byId;
    for (const auto& product : products) byId.emplace(product.productId, &product);
    // Starting from the products already linked means a re-import is skipped, and insert's false
    // answer also drops an id that is named twice.
    std::set<std::int64_t> taken = linkedProducts(site);
    std::vector<const StockGroup*> chosen;
    for (const std::int64_t id : requested) {
        // Room is counted with the products already chosen. Unknown or skipped ids use none of it.
        if (site.items.size() + chosen.size() >= store::maxItems) break;
        const auto found = byId.find(id);
        if (found != byId.end() && taken.insert(id).second) chosen.push_back(found->second);
    }
    return chosen;
}

store::Item stockItem(const StockGroup& product) {
    const StockProduct& first = product.rows.front();
    store::Item item;
    item.id = util::newID(8);
    item.createdAt = util::now();
    item.name = util::trimClip(first.name, store::maxItemName);
    item.category = util::trimClip(first.category, store::maxItemCategory);
    item.description = util::trimClip(first.note, store::maxItemDescription);
    item.stockProduct = product.productId;
    item.price = productPrice(product);
    // A variant without a label gets its position among the options, such as "2", but only when
    // the product has more than one row.
    const bool numbered = product.rows.size() > 1;
    for (const auto& row : product.rows) {
        // Rows beyond maxOptions get no option.
        if (item.options.size() == store::maxOptions) break;
        store::Option option;
        option.id = util::newID(6);
        option.label = util::trimClip(row.label, store::maxOptionLabel);
        if (option.label.empty() && numbered)
            option.label = std::to_string(item.options.size() + 1);
        option.variant = row.variantId;
        option.stock = wholeStock(row.available);
        const std::int64_t price = store::clampPrice(row.price);
        // Compared with item.price, which is the lowest positive price of the rows.
        option.price = price == item.price ? 0 : price;
        item.options.push_back(std::move(option));
    }
    return item;
}

bool applyStock(store::Site& site, const std::vector<StockProduct>& products) {
    std::unordered_map<std::int64_t, const StockProduct*> byVariant;
    // When two rows share a variantId, the later row wins.
    for (const auto& row : products) byVariant[row.variantId] = &row;
    bool changed = false;
    for (auto& item : site.items) {
        for (auto& option : item.options) {
            // Options with variant 0 were not imported from the app, so they keep their figures.
            if (option.variant == 0) continue;
            std::int64_t stock = 0;  // a variant the app no longer has is sold out
            if (const auto found = byVariant.find(option.variant); found != byVariant.end()) {
                const StockProduct& row = *found->second;
                stock = wholeStock(row.available);
                // Prices of 0 or less in the app leave the store's prices alone.
                const std::int64_t price = store::clampPrice(row.price);
                std::int64_t target = price == item.price ? 0 : price;
                // For a single-option item the app's price moves to the item itself. Item price
                // 1000 and app price 1200 give item price 1200 and option price 0.
                if (price > 0 && item.options.size() == 1 && price != item.price) {
                    item.price = price;
                    target = 0;
                    changed = true;
                }
                if (price > 0 && option.price != target) {
                    option.price = target;
                    changed = true;
                }
            }
            // Runs for missing variants too, so their stock drops to 0.
            if (option.stock != stock) {
                option.stock = stock;
                changed = true;
            }
        }
    }
    return changed;
}

}  // namespace integrations
