#pragma once
// The orders table in the merchant's D1 database: its name, the statements that create and upgrade
// it, and the order status values with their labels. The database is reached through a plain D1
// query of the caller's, so that this folder knows nothing of who carries it.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "util/json.h"

namespace orders {

inline constexpr std::string_view databaseName = "pralune-orders";

// Two statements, separated by a semicolon and a line break; both change nothing when run again.
// A new table has every column; indexes over later columns come with the upgrade below, since an
// older table meets them before it has those columns.
inline constexpr std::string_view createSchemaSQL =
    "CREATE TABLE IF NOT EXISTS orders (id TEXT PRIMARY KEY, site TEXT NOT NULL, at INTEGER NOT "
    "NULL, "
    "status TEXT NOT NULL DEFAULT 'new', name TEXT, phone TEXT, wilaya INTEGER, wilaya_name TEXT, "
    "commune TEXT, address TEXT, qty INTEGER, product TEXT, unit_price INTEGER, delivery INTEGER, "
    "total INTEGER, currency TEXT, note TEXT DEFAULT '', ip TEXT, page TEXT, items TEXT, ip_net "
    "TEXT, order_key TEXT);\n"
    "CREATE INDEX IF NOT EXISTS orders_site_at ON orders(site, at)";

// The worker answers an order key sent again with its first order, and counts on the database to
// store a key only once per store.
inline constexpr std::string_view createKeyIndexSQL =
    "CREATE UNIQUE INDEX IF NOT EXISTS orders_site_key ON orders(site, order_key)";

// The names of the table's columns and indexes.
inline constexpr std::string_view schemaCheckSQL =
    "SELECT name FROM pragma_table_info('orders') UNION ALL SELECT name FROM "
    "pragma_index_list('orders')";

// A column or index that tables made by earlier versions may lack, and the statement that adds
// it.
struct SchemaAddition {
    std::string_view name;
    std::string_view sql;
};

// In the order they are added: an index after the columns it covers.
inline constexpr SchemaAddition schemaAdditions[] = {
    {"items", "ALTER TABLE orders ADD COLUMN items TEXT"},
    {"ip_net", "ALTER TABLE orders ADD COLUMN ip_net TEXT"},
    {"order_key", "ALTER TABLE orders ADD COLUMN order_key TEXT"},
    {"orders_site_key", createKeyIndexSQL},
};

// The statements that bring a table up to date, joined by ";\n", from the rows of schemaCheckSQL:
// empty when nothing is missing (no rows: everything is), nullopt when the rows are not that
// query's answer.
std::optional<std::string> upgradeSQL(const std::vector<util::json::Value>& rows);

// The error of a query callable: one that runs SQL text on the orders database, with the
// statement's parameters when it has any, and gives the rows of its last statement or an error of
// the caller's kind (one that a text can make).
template <class Query>
using QueryError = typename std::invoke_result_t<Query&, std::string_view>::error_type;

// Brings the table up to date through query: the check, then, only when something is missing, one
// query with all of it.
template <class Query>
auto ensureSchema(Query&& query) -> std::expected<void, QueryError<Query>> {
    using Error = QueryError<Query>;
    auto rows = query(schemaCheckSQL);
    if (!rows) return std::unexpected(std::move(rows.error()));
    const auto missing = upgradeSQL(*rows);
    if (!missing)
        return std::unexpected(Error(std::string("the orders table's check was not understood")));
    if (missing->empty()) return {};
    if (auto added = query(*missing); !added) return std::unexpected(std::move(added.error()));
    return {};
}

// Creates the table where there is none, then brings it up to date.
template <class Query>
auto createSchema(Query&& query) -> decltype(ensureSchema(query)) {
    if (auto made = query(createSchemaSQL); !made) return std::unexpected(std::move(made.error()));
    return ensureSchema(query);
}

struct Status {
    std::string_view value;
    std::string_view label;
};

// In the order the merchant moves an order along.
inline constexpr Status statuses[] = {
    {"new", "جديد"},         {"confirmed", "مؤكد"},
    {"shipped", "تم الشحن"}, {"delivered", "تم التسليم"},
    {"cancelled", "ملغى"},
};

// The label of a status value; empty for any other text.
constexpr std::string_view statusLabel(std::string_view value) {
    for (const auto& s : statuses)
        if (s.value == value) return s.label;
    return {};
}

}  // namespace orders
