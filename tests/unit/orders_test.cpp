// The orders table's upgrade, run through a D1 query of the test's own, and what the order worker
// is given by the deployment's configuration.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orders/schema.h"
#include "orders/worker.h"

namespace {

using util::json::Value;

// Answers the schema check with the given rows and every other query with none; keeps each query.
struct Database {
    // The JSON answer handed back for the schema check. query() converts it with
    // get<std::vector<Value>>, so every case here supplies an array.
    Value checkRows;
    // Every SQL text sent by the code under test, in order, including the check itself; the tests
    // compare this whole sequence.
    std::vector<std::string> statements;

    // The lambda captures this, so the Database must outlive every call made through it. Each call
    // records the SQL before answering, and only text equal to schemaCheckSQL gets checkRows back.
    auto query() {
        return [this](std::string_view sql) -> std::expected<std::vector<Value>, std::string> {
            statements.emplace_back(sql);
            if (sql != orders::schemaCheckSQL) return std::vector<Value>{};
            return checkRows.get<std::vector<Value>>();
        };
    }
};

// Column and index names share one shape in the answer; for example {"id","items"} gives
// [{"name":"id"},{"name":"items"}].
Value schemaRows(const std::vector<std::string>& names) {
    Value rows = Value::array();
    for (const auto& name : names) rows.push_back({{"name", name}});
    return rows;
}

// The table's columns as first created; the cases below append later columns and index names to
// this list.
const std::vector<std::string> firstColumns = {
    "id",          "site",     "at",      "status", "name",    "phone",      "wilaya",
    "wilaya_name", "commune",  "address", "qty",    "product", "unit_price", "delivery",
    "total",       "currency", "note",    "ip",     "page"};

// Takes names by value, so the caller's list stays unchanged and the extended copy is returned.
std::vector<std::string> with(std::vector<std::string> names,
                              const std::vector<std::string>& more) {
    names.insert(names.end(), more.begin(), more.end());
    return names;
}

}  // namespace

// Each case gives what the check reports and the single joined upgrade expected: statements
// separated by ";\n", in the order items, ip_net, order_key, then the key index.
TEST(OrdersTable, TheUpgradeAddsWhatTheTableLacksInOneQuery) {
    const std::string addItems = "ALTER TABLE orders ADD COLUMN items TEXT";
    const std::string addNet = "ALTER TABLE orders ADD COLUMN ip_net TEXT";
    const std::string addKey = "ALTER TABLE orders ADD COLUMN order_key TEXT";
    const std::string keyIndex =
        "CREATE UNIQUE INDEX IF NOT EXISTS orders_site_key ON orders(site, order_key)";
    struct Case {
        std::string name;
        std::vector<std::string> present;
        std::string upgrade;  // empty when nothing is sent
    };
    // "just made" has every column but not orders_site_key, so only the index is sent; an empty
    // answer counts as lacking everything, so all four statements are sent.
    const std::vector<Case> cases = {
        {"current",
         with(firstColumns, {"items", "ip_net", "order_key", "sqlite_autoindex_orders_1",
                             "orders_site_at", "orders_site_key"}),
         ""},
        {"made by the first version",
         with(firstColumns, {"sqlite_autoindex_orders_1", "orders_site_at"}),
         addItems + ";\n" + addNet + ";\n" + addKey + ";\n" + keyIndex},
        {"made before order keys", with(firstColumns, {"items", "orders_site_at"}),
         addNet + ";\n" + addKey + ";\n" + keyIndex},
        {"just made", with(firstColumns, {"items", "ip_net", "order_key", "orders_site_at"}),
         keyIndex},
        {"no rows", {}, addItems + ";\n" + addNet + ";\n" + addKey + ";\n" + keyIndex},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh Database per case keeps one case's statements out of the next.
        Database d1{schemaRows(c.present), {}};
        ASSERT_TRUE(orders::ensureSchema(d1.query()));
        // The check always comes first, and an upgrade, when needed, is exactly one more query.
        std::vector<std::string> expected = {std::string(orders::schemaCheckSQL)};
        if (!c.upgrade.empty()) expected.push_back(c.upgrade);
        EXPECT_EQ(d1.statements, expected);
    }
}

// Each answer is an array, but of a shape the check cannot read: a missing name key, a null or
// numeric name, or a bare string in place of an object.
TEST(OrdersTable, ACheckAnswerOfAnotherShapeIsAnErrorAndChangesNothing) {
    for (const std::string rows :
         {R"([{"n":1}])", R"([{"name":"id"},{"name":null}])", R"([{"name":7}])", R"(["items"])"}) {
        SCOPED_TRACE(rows);
        Database d1{*util::json::parse(rows), {}};
        auto checked = orders::ensureSchema(d1.query());
        ASSERT_FALSE(checked);
        EXPECT_EQ(checked.error(), "the orders table's check was not understood");
        // Only the check was sent, so an answer that was not understood leads to no ALTER.
        EXPECT_EQ(d1.statements.size(), 1u);
    }
}

// createSchema sends the create statement and then runs the same check; with every column already
// reported, only the key index is still missing, and it goes out as createKeyIndexSQL.
TEST(OrdersTable, ANewDatabaseGetsTheTableThenWhatItLacks) {
    Database d1{schemaRows(with(firstColumns, {"items", "ip_net", "order_key", "orders_site_at"})),
                {}};
    ASSERT_TRUE(orders::createSchema(d1.query()));
    EXPECT_EQ(d1.statements, (std::vector<std::string>{std::string(orders::createSchemaSQL),
                                                       std::string(orders::schemaCheckSQL),
                                                       std::string(orders::createKeyIndexSQL)}));
}

// TG_TOKEN is sent as secret_text and TG_CHAT as plain_text. With an empty token, TG_TOKEN becomes
// null, while an empty TG_CHAT keeps an empty plain_text value.
TEST(OrderWorker, ItsConfigurationBindsTheOrdersAndSetsOrRemovesTheBotToken) {
    EXPECT_EQ(orders::deploymentConfig("db-1", "123:bot", "42"), Value::parse(R"({
        "compatibility_date":"2025-09-01",
        "d1_databases":{"DB":{"id":"db-1"}},
        "env_vars":{"TG_CHAT":{"type":"plain_text","value":"42"},
                    "TG_TOKEN":{"type":"secret_text","value":"123:bot"}}})"));
    EXPECT_EQ(orders::deploymentConfig("db-1", "", ""), Value::parse(R"({
        "compatibility_date":"2025-09-01",
        "d1_databases":{"DB":{"id":"db-1"}},
        "env_vars":{"TG_CHAT":{"type":"plain_text","value":""},"TG_TOKEN":null}})"));
}
