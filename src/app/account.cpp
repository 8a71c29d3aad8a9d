/*
 * Connects the Cloudflare account, from a token typed into the form or from values the merchant
 * copies while the page polls the clipboard. Both paths end in connectCloudflare, which verifies
 * the token and prepares the orders database with no lock held, then stores everything under
 * app.mu and writes config.json. A token that works but finds no account fails with 409. The
 * clipboard path then keeps that token in cfPending and waits for an account id. clipTried makes
 * each copied value be attempted once.
 */
#include <chrono>
#include <optional>

#include "app/handlers.h"
#include "cloudflare/accounts.h"
#include "cloudflare/client.h"
#include "http/answers.h"
#include "orders/schema.h"
#include "shell/clipboard.h"
#include "util/patterns.h"
#include "util/text.h"

namespace app {

namespace {

using cloudflare::Cloudflare;
using util::Failure;
using util::json::Value;

// One context bounds the whole connection, so verification and database setup share this minute.
constexpr auto connectTime = std::chrono::seconds(60);

struct KeysRequest {
    std::string token;
    std::string accountId;
};

bool read(const Value& v, KeysRequest& r) {
    return v.is_object() && util::json::field(v, "token", r.token) &&
           util::json::field(v, "accountId", r.accountId);
}

// The token is emptied before saving, and toJSON leaves empty fields out, so the written file
// carries no sealed key.
void disconnect(App& app) {
    std::lock_guard lock(app.mu);
    app.cfToken.clear();
    app.cfg.cfAccount.clear();
    app.cfg.cfName.clear();
    app.cfg.ordersDb.clear();
    (void)app.saveConfigLocked();  // the account is gone from memory either way
}

// Verifies the token, finds or makes the orders database and stores the connection. Answers
// {accountId, accountName}.
util::Result<Value> connectCloudflare(App& app, std::string_view token, std::string_view account) {
    const auto context = util::http::Context::withTimeout(connectTime);
    Cloudflare cf{.base = app.cfBase, .token = std::string(token), .account = std::string(account)};
    auto name = cf.Verify(context);
    if (!name) {
        // 409 marks a valid token with no account; attemptAnswer tells it apart from every other
        // failure, which answers 400.
        if (cloudflare::isNoAccount(name.error()))
            return std::unexpected(Failure{409, cloudflare::errorText(name.error())});
        return std::unexpected(Failure{400, cloudflare::cfReason(name.error())});
    }
    auto db = cf.Database(context, orders::databaseName);
    if (db) {
        // A schema failure is folded into db, so one error path below covers both the database and
        // its tables.
        if (auto made = orders::createSchema(ordersQuery(cf, context, *db)); !made)
            db = std::unexpected(made.error());
    }
    if (!db)
        return std::unexpected(
            Failure{400, "تعذّر إنشاء قاعدة الطلبات: " + cloudflare::cfReason(db.error())});

    std::lock_guard lock(app.mu);
    app.cfToken = cf.token;
    app.cfg.cfAccount = cf.account;
    app.cfg.ordersDb = *db;
    app.schemaOK = true;
    if (!name->empty()) app.cfg.cfName = *name;
    // The new values stay in memory when they cannot be written.
    if (auto saved = app.saveConfigLocked(); !saved)
        return std::unexpected(Failure{500, "تعذّر حفظ المفتاح: " + saved.error()});
    return Value{{"accountId", app.cfg.cfAccount}, {"accountName", app.cfg.cfName}};
}

// A connection attempt the clipboard made due: the token, and the account id when one was copied.
struct Attempt {
    std::string token;
    std::string account;
};

// connectCloudflare takes app.mu itself, so the lock here comes after it and covers only
// cfPending.
Value attemptAnswer(App& app, const Attempt& attempt) {
    auto connected = connectCloudflare(app, attempt.token, attempt.account);
    std::lock_guard lock(app.mu);
    if (connected) {
        app.cfPending.clear();
        return {{"connected", true}, {"accountName", (*connected)["accountName"]}};
    }
    // Only the no-account case makes the token pending; other failures leave cfPending as it was.
    const bool needAccount = connected.error().status == 409;
    if (needAccount) app.cfPending = attempt.token;
    return {{"error", connected.error().message}, {"needAccount", needAccount}};
}

}  // namespace

void connectAccount(App& app, const http::Request& request, http::Response& reply) {
    KeysRequest r;
    if (!http::decode(reply, request, r)) return;
    const std::string token(util::trim(r.token));
    if (token.empty()) {
        disconnect(app);
        return http::writeOK(reply, {{"ok", true}});
    }
    const std::string account = cloudflare::parseAccount(r.accountId);
    // An empty account id is passed on as it is; only a non-empty one must pass
    // isCloudflareAccount.
    if (!account.empty() && !util::isCloudflareAccount(account))
        return http::writeErr(reply, 400, "Account ID غير صحيح (32 حرفًا)");
    auto connected = connectCloudflare(app, token, account);
    if (!connected) return http::writeFailure(reply, connected.error());
    http::writeOK(reply, *connected);
}

void watchClipboard(App& app, const http::Request&, http::Response& reply) {
    const std::string copied(util::trim(shell::readClipboard()));
    bool sameToken = false;
    bool tryToken = false;
    std::string pending;
    {
        std::lock_guard lock(app.mu);
        sameToken = !app.cfToken.empty() && app.cfToken == copied;
        // clipTried is set at once, under the lock, so a copied token is tried once even if the
        // attempt fails or another poll arrives meanwhile.
        tryToken = util::isCloudflareToken(copied) && copied != app.clipTried;
        if (tryToken) app.clipTried = copied;
        pending = app.cfPending;
    }
    if (sameToken) return http::writeOK(reply, {{"connected", true}});

    std::optional<Attempt> attempt;
    // While a token is pending, anything else copied is read as a possible account id; when it
    // yields one, that attempt wins over a token copied at the same time.
    if (!pending.empty() && copied != pending) {
        std::string account = cloudflare::parseAccount(copied);
        std::lock_guard lock(app.mu);
        if (util::isCloudflareAccount(account) && account != app.clipTried) {
            app.clipTried = account;
            attempt = Attempt{pending, std::move(account)};
        }
    }
    if (!attempt && tryToken) attempt = Attempt{copied, ""};
    if (!attempt)
        return http::writeOK(reply, {{"waiting", true}, {"needAccount", !pending.empty()}});
    http::writeOK(reply, attemptAnswer(app, *attempt));
}

}  // namespace app
