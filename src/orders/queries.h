#pragma once
// What the merchant does with a store's orders: the list of the newest, the count of new orders
// per store, and a change of an order's status or note. Every statement runs through a D1 query of
// the caller's, as the table's own statements do, with the ids from outside bound as parameters,
// never written into the SQL text.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orders/schema.h"
#include "util/failure.h"
#include "util/json.h"
#include "util/text.h"

namespace orders {

using util::json::Value;

inline constexpr std::size_t listedOrders = 2000;
inline constexpr std::size_t noteLimit = 500;

// A store's newest orders with the members the admin interface reads; the column ip stays unread.
inline constexpr std::string_view listSQL =
    "SELECT id, at, status, name, phone, wilaya, wilaya_name AS wilayaName, commune, address, qty, "
    "product, unit_price AS unitPrice, delivery, total, currency, note, page, items FROM orders "
    "WHERE site = ? ORDER BY at DESC LIMIT 2000";
inline constexpr std::string_view newCountSQL =
    "SELECT site, count(*) AS n FROM orders WHERE status = 'new' GROUP BY site";
inline constexpr std::string_view statusSQL =
    "UPDATE orders SET status = ? WHERE id = ? AND site = ?";
inline constexpr std::string_view noteSQL = "UPDATE orders SET note = ? WHERE id = ? AND site = ?";

// A change the merchant asks for; an absent member is left as it is.
struct OrderChange {
    std::optional<std::string> status;
    std::optional<std::string> note;
};
bool read(const Value& v, OrderChange& c);

// Refuses a status outside the five values (letter case counts) before anything is sent.
util::Result<void> check(const OrderChange& change);

// Each row's `items` text replaced by its value when it is JSON; an empty or broken text stays as
// it is, and so does a NULL.
void readItems(std::vector<Value>& rows);
// Store id to its number of new orders, from the rows of newCountSQL.
Value countsByStore(const std::vector<Value>& rows);

// A member as a person reads it: empty when absent or null, a number to the nearest whole number
// without grouping, text as it stands, anything else as its JSON.
std::string plainText(const Value* v);

// The order's lines on one line: "name (option) × qty" joined by " + ", or, for a row without
// lines, "product × qty".
std::string orderLines(const Value& row);

template <class Query>
auto listOrders(Query&& query, std::string_view site)
    -> std::expected<std::vector<Value>, QueryError<Query>> {
    auto rows = query(listSQL, {Value(site)});
    if (!rows) return std::unexpected(std::move(rows.error()));
    readItems(*rows);
    return std::move(*rows);
}

template <class Query>
auto countNew(Query&& query) -> std::expected<Value, QueryError<Query>> {
    auto rows = query(newCountSQL);
    if (!rows) return std::unexpected(std::move(rows.error()));
    return countsByStore(*rows);
}

// The status first, then the note, which is not sent once the status has failed. An order of
// another store, or none, changes nothing and is no failure.
template <class Query>
auto changeOrder(Query&& query, std::string_view site, std::string_view id,
                 const OrderChange& change) -> std::expected<void, QueryError<Query>> {
    if (change.status) {
        auto done = query(statusSQL, {Value(*change.status), Value(id), Value(site)});
        if (!done) return std::unexpected(std::move(done.error()));
    }
    if (change.note) {
        const std::string note = util::trimClip(*change.note, noteLimit);
        auto done = query(noteSQL, {Value(note), Value(id), Value(site)});
        if (!done) return std::unexpected(std::move(done.error()));
    }
    return {};
}

}  // namespace orders
