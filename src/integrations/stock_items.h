#pragma once
// What the stock app's rows make of a store: the list the merchant chooses products from, the
// items imported from them, and the figures of linked items refreshed from them.
#include <cstdint>
#include <set>
#include <vector>

#include "integrations/stock.h"
#include "store/model.h"
#include "util/json.h"

namespace integrations {

// A product of the stock app: its rows, one per variant, in the app's order.
struct StockGroup {
    std::int64_t productId = 0;
    std::vector<StockProduct> rows;
};

// The rows grouped by product, products in the order of their first rows.
std::vector<StockGroup> groupByProduct(const std::vector<StockProduct>& rows);

// The stock app products the store's items were imported from.
std::set<std::int64_t> linkedProducts(const store::Site& site);

// The product as the merchant chooses from: {id, name, category, price, qty, variants, photo,
// added}; `added` when the store already has an item of it.
util::json::Value listingRow(const StockGroup& product, bool added);

// The products of `requested` that an import adds to the store, in the request's order: those the
// app knows, not imported before nor named twice, as many as the store has room for.
std::vector<const StockGroup*> importable(const store::Site& site,
                                          const std::vector<StockGroup>& products,
                                          const std::vector<std::int64_t>& requested);

// A new item linked to the product, without pictures: one option per variant, texts and prices
// held to the limits of typed ones.
store::Item stockItem(const StockGroup& product);

// Brings the prices and stock of the store's linked options to the rows; an option whose variant
// the app no longer has is sold out. True when anything changed.
bool applyStock(store::Site& site, const std::vector<StockProduct>& products);

}  // namespace integrations
