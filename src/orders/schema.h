#pragma once
// The orders table in the merchant's D1 database: its name, the statements that create and upgrade
// it, and the order status values with their labels.
#include <span>
#include <string_view>

namespace orders {

inline constexpr std::string_view databaseName = "pralune-orders";

// Two statements, separated by a semicolon and a line break; both change nothing when run again.
inline constexpr std::string_view createSchemaSQL =
    "CREATE TABLE IF NOT EXISTS orders (id TEXT PRIMARY KEY, site TEXT NOT NULL, at INTEGER NOT "
    "NULL, "
    "status TEXT NOT NULL DEFAULT 'new', name TEXT, phone TEXT, wilaya INTEGER, wilaya_name TEXT, "
    "commune TEXT, address TEXT, qty INTEGER, product TEXT, unit_price INTEGER, delivery INTEGER, "
    "total INTEGER, currency TEXT, note TEXT DEFAULT '', ip TEXT, page TEXT, items TEXT);\n"
    "CREATE INDEX IF NOT EXISTS orders_site_at ON orders(site, at)";

// Tables made before the order lines were kept lack the items column.
inline constexpr std::string_view itemsColumnCheckSQL =
    "SELECT count(*) AS n FROM pragma_table_info('orders') WHERE name = 'items'";
inline constexpr std::string_view addItemsColumnSQL = "ALTER TABLE orders ADD COLUMN items TEXT";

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
