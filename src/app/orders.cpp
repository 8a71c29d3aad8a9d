// The orders of published stores, read from and written to the account's D1 database; nothing
// about them is kept on this computer.
#include <chrono>

#include "app/handlers.h"
#include "cloudflare/client.h"
#include "http/answers.h"
#include "orders/csv.h"
#include "orders/queries.h"
#include "shell/file_manager.h"

namespace app {

namespace {

using util::Failure;
using util::Result;
using util::json::Value;

constexpr auto ordersTime = std::chrono::seconds(60);

// What a flow needs to reach the orders database, copied out of the state.
struct OrdersDatabase {
    cloudflare::Cloudflare cf;
    std::string db;
};

Result<OrdersDatabase> ordersDatabase(App& app) {
    std::string db;
    {
        std::lock_guard lock(app.mu);
        if (app.cfToken.empty() || app.cfg.ordersDb.empty())
            return util::refuse(400, std::string(connectAccountFirst));
        db = app.cfg.ordersDb;
    }
    return OrdersDatabase{app.cloudflare(), std::move(db)};
}

Failure refused(const cloudflare::Error& e) {
    return Failure{502, cloudflare::cfReason(e)};
}

// The store's newest orders, after the table is known to be current.
Result<std::vector<Value>> ordersOf(App& app, const util::http::Context& context,
                                    const std::string& id) {
    auto database = ordersDatabase(app);
    if (!database) return std::unexpected(database.error());
    if (auto schema = app.ensureSchema(context); !schema)
        return std::unexpected(refused(schema.error()));
    auto rows = orders::listOrders(ordersQuery(database->cf, context, database->db), id);
    if (!rows) return std::unexpected(refused(rows.error()));
    return std::move(*rows);
}

std::string storeTitle(App& app, const std::string& id) {
    std::lock_guard lock(app.mu);
    const store::Site* site = app.findSiteLocked(id);
    return site != nullptr ? site->title : "orders";
}

// The path as UTF-8 on every system.
std::string pathText(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace

void listOrders(App& app, const http::Request& request, http::Response& reply) {
    const auto context = util::http::Context::withTimeout(ordersTime);
    auto rows = ordersOf(app, context, request.param(0));
    if (!rows) return http::writeFailure(reply, rows.error());
    http::writeOK(reply, Value(std::move(*rows)));
}

// The badges' count never reports a failure: the admin interface asks again a little later.
void countNewOrders(App& app, const http::Request&, http::Response& reply) {
    auto database = ordersDatabase(app);
    if (!database) return http::writeOK(reply, Value::object());
    const auto context = util::http::Context::withTimeout(ordersTime);
    auto counts = orders::countNew(ordersQuery(database->cf, context, database->db));
    http::writeOK(reply, counts.value_or(Value::object()));
}

void changeOrder(App& app, const http::Request& request, http::Response& reply) {
    orders::OrderChange change;
    if (!http::decode(reply, request, change)) return;
    auto database = ordersDatabase(app);
    if (!database) return http::writeFailure(reply, database.error());
    if (auto valid = orders::check(change); !valid) return http::writeFailure(reply, valid.error());
    const auto context = util::http::Context::withTimeout(ordersTime);
    auto changed = orders::changeOrder(ordersQuery(database->cf, context, database->db),
                                       request.param(0), request.param(1), change);
    if (!changed) return http::writeFailure(reply, refused(changed.error()));
    http::writeOK(reply, {{"ok", true}});
}

void exportOrders(App& app, const http::Request& request, http::Response& reply) {
    const std::string& id = request.param(0);
    const auto context = util::http::Context::withTimeout(ordersTime);
    auto rows = ordersOf(app, context, id);
    if (!rows) return http::writeFailure(reply, rows.error());
    auto file = orders::writeOrdersCSV(app.outDir, storeTitle(app, id), *rows);
    if (!file) return http::writeErr(reply, 500, "تعذّر حفظ الملف: " + file.error());
    (void)shell::openPath(*file);  // the file is written either way, and the answer names it
    http::writeOK(reply, {{"file", pathText(*file)}});
}

}  // namespace app
