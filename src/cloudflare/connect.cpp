/*
 * Connects the program to a Cloudflare account, either from a typed token or from clipboard reads
 * repeated while the merchant copies things. Both paths go through connectCloudflare, which
 * verifies the token and gets the orders database under one time-limited context, then stores the
 * token, account and database in the App under its mutex and saves the configuration. The
 * clipboard handler keeps two App fields. cfPending holds a token that verified but showed no
 * account. clipTried holds the last value tried, so a value still on the clipboard is not tried
 * again on the next poll.
 */
#include "cloudflare/connect.h"

#include <chrono>

#include "shell/platform.h"
#include "store/patterns.h"
#include "util/text.h"

namespace cloudflare {

namespace {

using core::App;
using core::api::Failure;
using util::json::Value;

// The Verify call and the database call share this one context, so together they get sixty
// seconds.
constexpr auto connectTime = std::chrono::seconds(60);

struct KeysRequest {
    std::string token;
    std::string accountId;
};

bool read(const Value& v, KeysRequest& r) {
    return v.is_object() && util::json::field(v, "token", r.token) &&
           util::json::field(v, "accountId", r.accountId);
}

// Clears, under the lock, everything connectCloudflare stores, so a later connection cannot
// inherit a stale account, name or database.
void disconnect(App& app) {
    std::lock_guard lock(app.mu);
    app.cfToken.clear();
    app.cfg.cfAccount.clear();
    app.cfg.cfName.clear();
    app.cfg.ordersDb.clear();
    (void)app.saveConfigLocked();  // the account is gone from memory either way
}

// A connection attempt the clipboard made due: the token, and the account id when one was copied.
struct Attempt {
    std::string token;
    std::string account;
};

// The connection runs without the lock, because connectCloudflare takes it itself only at the end.
// On success the pending token is dropped. A 409, which connectCloudflare gives only for
// NoAccount, keeps the token so that a later clipboard read can pair it with an account id. Other
// failures leave cfPending as it was.
Value attemptAnswer(App& app, const Attempt& attempt) {
    auto connected = connectCloudflare(app, attempt.token, attempt.account);
    std::lock_guard lock(app.mu);
    if (connected) {
        app.cfPending.clear();
        return {{"connected", true}, {"accountName", (*connected)["accountName"]}};
    }
    const bool needAccount = connected.error().status == 409;
    if (needAccount) app.cfPending = attempt.token;
    return {{"error", connected.error().message}, {"needAccount", needAccount}};
}

}  // namespace

std::string parseAccount(std::string_view text) {
    std::string lowered = util::asciiLower(util::trim(text));
    const std::string prefix = std::string(dashboardHost) + "/";
    for (auto at = lowered.find(prefix); at != std::string::npos;
         at = lowered.find(prefix, at + 1)) {
        const std::string_view id = std::string_view(lowered).substr(at + prefix.size(), 32);
        if (store::isCloudflareAccount(id)) return std::string(id);
    }
    return lowered;
}

core::api::Result<Value> connectCloudflare(App& app, std::string_view token,
                                           std::string_view account) {
    const auto context = util::http::Context::withTimeout(connectTime);
    Cloudflare cf{.base = app.cfBase, .token = std::string(token), .account = std::string(account)};
    auto name = cf.Verify(context);
    // NoAccount becomes a 409 carrying the dashboard hint. Every other failure becomes a 400 with
    // the merchant's sentence.
    if (!name) {
        if (isNoAccount(name.error()))
            return std::unexpected(Failure{409, errorText(name.error())});
        return std::unexpected(Failure{400, cfReason(name.error())});
    }
    auto db = cf.OrdersDB(context);
    if (!db)
        return std::unexpected(Failure{400, "تعذّر إنشاء قاعدة الطلبات: " + cfReason(db.error())});

    // Nothing is stored unless both calls succeeded, so a failed attempt leaves the previous
    // connection in place.
    std::lock_guard lock(app.mu);
    app.cfToken = cf.token;
    // Verify may have filled in the account when the caller gave none.
    app.cfg.cfAccount = cf.account;
    app.cfg.ordersDb = *db;
    app.schemaOK = true;
    // Verify returns an empty name when the account was supplied, so the name already stored is
    // kept.
    if (!name->empty()) app.cfg.cfName = *name;
    // The new values stay in memory when they cannot be written.
    if (auto saved = app.saveConfigLocked(); !saved)
        return std::unexpected(Failure{500, "تعذّر حفظ المفتاح: " + saved.error()});
    return Value{{"accountId", app.cfg.cfAccount}, {"accountName", app.cfg.cfName}};
}

void handleKeys(App& app, const core::api::Request& request, core::api::Reply& reply) {
    KeysRequest r;
    if (!core::api::decode(reply, request, r)) return;
    const std::string token(util::trim(r.token));
    if (token.empty()) {
        disconnect(app);
        return core::api::writeOK(reply, {{"ok", true}});
    }
    // An empty account is allowed; Verify is then left to find it.
    const std::string account = parseAccount(r.accountId);
    if (!account.empty() && !store::isCloudflareAccount(account))
        return core::api::writeErr(reply, 400, "Account ID غير صحيح (32 حرفًا)");
    auto connected = connectCloudflare(app, token, account);
    if (!connected) return core::api::writeFailure(reply, connected.error());
    core::api::writeOK(reply, *connected);
}

void handleClipboard(App& app, const core::api::Request&, core::api::Reply& reply) {
    const std::string copied(util::trim(shell::readClipboard()));
    bool sameToken = false;
    bool tryToken = false;
    std::string pending;
    {
        std::lock_guard lock(app.mu);
        // The token that is already connected is answered at once, with no request.
        sameToken = !app.cfToken.empty() && app.cfToken == copied;
        tryToken = store::isCloudflareToken(copied) && copied != app.clipTried;
        // It is recorded before the network attempt, so a poll arriving while this one runs does
        // not try it again.
        if (tryToken) app.clipTried = copied;
        pending = app.cfPending;
    }
    if (sameToken) return core::api::writeOK(reply, {{"connected", true}});

    std::optional<Attempt> attempt;
    // While a token waits for its account, any other copied text is read as an account id or a
    // dashboard address and paired with that token.
    if (!pending.empty() && copied != pending) {
        std::string account = parseAccount(copied);
        std::lock_guard lock(app.mu);
        if (store::isCloudflareAccount(account) && account != app.clipTried) {
            app.clipTried = account;
            attempt = Attempt{pending, std::move(account)};
        }
    }
    // A waiting token's account pairing comes before trying a newly copied token.
    if (!attempt && tryToken) attempt = Attempt{copied, ""};
    if (!attempt)
        return core::api::writeOK(reply, {{"waiting", true}, {"needAccount", !pending.empty()}});
    core::api::writeOK(reply, attemptAnswer(app, *attempt));
}

}  // namespace cloudflare
