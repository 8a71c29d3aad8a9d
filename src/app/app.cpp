/*
 * Loads, holds and saves the program's state. NewApp builds the App once: it makes the images
 * folder and takes the service addresses from the environment. It reads config.json and
 * sites.json, unseals both tokens and migrates the stores, writing sites.json back only when
 * something changed. Methods ending in Locked expect the caller to hold mu, and the others take it
 * themselves. Work marks feed busy, and ensureSchema stops checking the orders table after one
 * success.
 */
#include "app/app.h"

#include <cstdlib>
#include <system_error>

#include "app/log.h"
#include "integrations/stock.h"
#include "orders/schema.h"
#include "shell/seal.h"
#include "util/base64.h"
#include "util/files.h"

namespace app {

using util::json::Value;

ServiceBases serviceBasesFromEnvironment() {
    ServiceBases bases;
    auto override = [](std::string& base, const char* variable) {
        if (const char* v = std::getenv(variable); v && *v) base = v;
    };
    override(bases.cloudflare, "PRALUNEPAGES_CF");
    override(bases.telegram, "PRALUNEPAGES_TELEGRAM");
    override(bases.updates, "PRALUNEPAGES_UPDATES");
    return bases;
}

Value toJSON(const savedConfig& c) {
    Value v = Value::object();
    auto put = [&](const char* key, const std::string& value) {
        if (!value.empty()) v[key] = value;
    };
    put("sealedCf", util::base64::encode(c.sealedCf));
    put("cfAccount", c.cfAccount);
    put("cfName", c.cfName);
    put("ordersDb", c.ordersDb);
    put("sealedTg", util::base64::encode(c.sealedTg));
    put("tgBot", c.tgBot);
    put("tgChat", c.tgChat);
    put("tgChatName", c.tgChatName);
    return v;
}

bool read(const Value& v, savedConfig& c) {
    // A null document is accepted with c unchanged; any other non-object fails.
    if (!v.is_object()) return v.is_null();
    auto sealed = [&](const char* key, std::string& out) {
        std::string text;
        if (!util::json::field(v, key, text)) return false;
        // Base64 that does not decode fails the whole read, and out keeps its earlier value.
        auto bytes = util::base64::decode(text);
        if (bytes) out = std::move(*bytes);
        return bytes.has_value();
    };
    using util::json::field;
    return sealed("sealedCf", c.sealedCf) && field(v, "cfAccount", c.cfAccount) &&
           field(v, "cfName", c.cfName) && field(v, "ordersDb", c.ordersDb) &&
           sealed("sealedTg", c.sealedTg) && field(v, "tgBot", c.tgBot) &&
           field(v, "tgChat", c.tgChat) && field(v, "tgChatName", c.tgChatName);
}

std::expected<std::optional<Value>, std::string> readJSON(const std::filesystem::path& path) {
    auto text = util::readFile(path);
    if (!text) return std::unexpected(text.error());
    // No file: success with no value, which readStored treats as nothing stored.
    if (!*text) return std::optional<Value>{};
    auto value = util::json::parse(**text);
    if (!value) return std::unexpected(path.filename().string() + ": not valid JSON");
    return std::optional<Value>(std::move(*value));
}

std::expected<void, std::string> writeJSON(const std::filesystem::path& path, const Value& value) {
    return util::replaceFile(path, util::json::encode(value));
}

namespace {

std::expected<std::string, std::string> sealToken(const std::string& token) {
    // An empty token stays empty without calling protect.
    if (token.empty()) return std::string();
    return shell::protect(token);
}

std::string unsealToken(const std::string& sealed) {
    if (sealed.empty()) return {};
    auto token = shell::unprotect(sealed);
    // A sealed token that cannot be opened is logged and treated as absent, so start-up goes on
    // with that service disconnected.
    if (!token) {
        logf("key: {}", token.error());
        return {};
    }
    return *token;
}

template <class T>
std::expected<void, std::string> readStored(const std::filesystem::path& path, T& target) {
    using util::json::read;
    auto value = readJSON(path);
    if (!value) return std::unexpected(value.error());
    if (*value && !read(**value, target))
        return std::unexpected(path.filename().string() + ": unexpected content");
    return {};
}

}  // namespace

std::expected<void, std::string> App::saveConfigLocked() {
    auto cf = sealToken(cfToken);
    // On failure the field is set empty and nothing is written, so config.json keeps its last
    // contents; a Cloudflare failure also leaves the Telegram token unsealed.
    cfg.sealedCf = cf.value_or("");
    if (!cf) return std::unexpected(cf.error());
    auto tg = sealToken(tgToken);
    cfg.sealedTg = tg.value_or("");
    if (!tg) return std::unexpected(tg.error());
    return writeJSON(dir / "config.json", toJSON(cfg));
}

std::expected<void, std::string> App::saveLocked() {
    auto written = writeJSON(dir / "sites.json", util::json::toJSON(sites));
    if (!written) logf("save: {}", written.error());
    return written;
}

store::Site* App::findSiteLocked(std::string_view id) {
    // The first store with the id wins. The pointer is into the sites vector and is invalidated
    // when the vector reallocates, so it must be used while mu stays held.
    for (auto& site : sites)
        if (site.id == id) return &site;
    return nullptr;
}

bool App::busy() const {
    std::lock_guard lock(mu);
    return working > 0;
}

App::Work::Work(App& app) : app_(app) {
    std::lock_guard lock(app_.mu);
    ++app_.working;
}

App::Work::~Work() {
    std::lock_guard lock(app_.mu);
    --app_.working;
}

App::Work App::work() {
    // Work can be neither copied nor moved, so this return relies on guaranteed copy elision of
    // the prvalue.
    return Work(*this);
}

cloudflare::Cloudflare App::cloudflare() const {
    std::lock_guard lock(mu);
    // A snapshot taken under the lock, so requests can run with mu released.
    return {.base = cfBase, .token = cfToken, .account = cfg.cfAccount};
}

std::expected<void, cloudflare::Error> App::ensureSchema(const util::http::Context& context) {
    std::string db;
    {
        std::lock_guard lock(mu);
        if (schemaOK || cfg.ordersDb.empty()) return {};
        db = cfg.ordersDb;
    }
    // Called after the block ends because cloudflare() locks mu itself and std::mutex is not
    // recursive; no lock is held over the query.
    const cloudflare::Cloudflare cf = cloudflare();
    // On failure schemaOK stays false, so the next call tries again.
    if (auto current = orders::ensureSchema(ordersQuery(cf, context, db)); !current) return current;
    std::lock_guard lock(mu);
    schemaOK = true;
    return {};
}

std::expected<std::unique_ptr<App>, std::string> NewApp(const std::filesystem::path& dir,
                                                        const std::filesystem::path& outDir) {
    std::error_code ec;
    std::filesystem::create_directories(dir / "images", ec);
    if (ec) return std::unexpected("create " + (dir / "images").string() + ": " + ec.message());
    std::filesystem::permissions(dir / "images", std::filesystem::perms::owner_all, ec);

    auto app = std::make_unique<App>();
    app->dir = dir;
    app->outDir = outDir;
    const ServiceBases bases = serviceBasesFromEnvironment();
    app->cfBase = bases.cloudflare;
    app->tgBase = bases.telegram;
    app->updateBase = bases.updates;
    app->stockDir = integrations::stockDataDir(dir);

    if (auto ok = readStored(dir / "config.json", app->cfg); !ok)
        return std::unexpected(ok.error());
    app->cfToken = unsealToken(app->cfg.sealedCf);
    app->tgToken = unsealToken(app->cfg.sealedTg);

    if (auto ok = readStored(dir / "sites.json", app->sites); !ok)
        return std::unexpected(ok.error());
    bool changed = false;
    // migrate comes before || so every store is migrated even after an earlier one changed.
    for (auto& site : app->sites) changed = store::migrate(site) || changed;
    if (changed) (void)app->saveLocked();  // a failure leaves its log line; the state is still good
    return app;
}

}  // namespace app
