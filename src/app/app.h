#pragma once
// The application state: one object, one mutex, and the two stored files it is read from and
// written to after every change.
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/update.h"
#include "cloudflare/client.h"
#include "store/model.h"
#include "store/variants.h"

namespace app {

// The record of config.json. Empty fields are left out of the file.
struct savedConfig {
    std::string sealedCf;  // sealed bytes, Base64 in the file
    std::string cfAccount;
    std::string cfName;
    std::string ordersDb;
    std::string sealedTg;
    std::string tgBot;
    std::string tgChat;
    std::string tgChatName;
};

struct ServiceBases {
    std::string cloudflare = "https://api.cloudflare.com/client/v4";
    std::string telegram = "https://api.telegram.org";
    std::string updates = "https://updates.pralune.app";
};

// The answer to anything that needs the Cloudflare account while none is connected.
inline constexpr std::string_view connectAccountFirst = "اربط حساب Cloudflare أولًا";

// The three base addresses, each replaced by its environment variable when that is set and not
// empty.
ServiceBases serviceBasesFromEnvironment();

class App {
  public:
    // Marks one running long operation; the count drops when the mark is destroyed.
    class Work {
      public:
        explicit Work(App& app);
        Work(const Work&) = delete;
        Work& operator=(const Work&) = delete;
        ~Work();

      private:
        App& app_;
    };

    // Fixed before serving starts; read without the lock.
    std::filesystem::path dir;
    std::filesystem::path outDir;
    std::string token;
    std::string cfBase, tgBase, updateBase;
    // The stock app's data folder, where its connection file is read again at every use.
    std::filesystem::path stockDir;
    // What is known of the stores' pictures; it has a lock of its own.
    store::PictureShelf pictures;

    mutable std::mutex mu;
    // Everything below is guarded by mu.
    savedConfig cfg;
    std::string cfToken;
    std::string tgToken;
    std::vector<store::Site> sites;
    std::set<std::string> publishing;
    int working = 0;
    // The orders table is known to have its current columns in this run.
    bool schemaOK = false;
    // The clipboard value a connection was last tried with, and a token that works but shows no
    // account; neither is stored.
    std::string clipTried;
    std::string cfPending;
    // The newer version the last update check accepted, and an install under way.
    std::optional<Update> newVersion;
    bool updating = false;

    // Seals both tokens into cfg and writes config.json; nothing is written when sealing fails.
    std::expected<void, std::string> saveConfigLocked();
    // Writes sites.json; a failure is also logged.
    std::expected<void, std::string> saveLocked();
    store::Site* findSiteLocked(std::string_view id);

    bool busy() const;
    Work work();
    cloudflare::Cloudflare cloudflare() const;
    // Brings the orders table up to date once per run; nothing to do without an orders database.
    std::expected<void, cloudflare::Error> ensureSchema(const util::http::Context& context);
};

// The queries of the orders table's functions, run on the orders database db of the account.
inline auto ordersQuery(const cloudflare::Cloudflare& cf, const util::http::Context& context,
                        std::string db) {
    return [&cf, &context, db = std::move(db)](std::string_view sql,
                                               const std::vector<util::json::Value>& params = {}) {
        return cf.Query(context, db, sql, params);
    };
}

std::expected<std::unique_ptr<App>, std::string> NewApp(const std::filesystem::path& dir,
                                                        const std::filesystem::path& outDir);

// The decoded content of a JSON file; nullopt when the file does not exist.
std::expected<std::optional<util::json::Value>, std::string> readJSON(
    const std::filesystem::path& path);
// Encodes the value and replaces the file in one step.
std::expected<void, std::string> writeJSON(const std::filesystem::path& path,
                                           const util::json::Value& value);

util::json::Value toJSON(const savedConfig& c);
bool read(const util::json::Value& v, savedConfig& c);

}  // namespace app
