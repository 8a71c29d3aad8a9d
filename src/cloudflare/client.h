#pragma once
// The merchant's Cloudflare account over its public API (v4): the request envelope, the token
// check, the orders database, Pages projects and their configuration, and the direct upload.
#include <expected>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cloudflare/errors.h"
#include "cloudflare/upload_form.h"
#include "storefront/files.h"
#include "util/http_client.h"
#include "util/json.h"

namespace cloudflare {

using util::http::Context;

inline constexpr std::string_view productionBranch = "main";

struct VezedProject {
    std::string name;
    std::string subdomain;
};

struct Deployment {
    std::string id;
    std::string url;
};

// No body, a JSON value, or a multipart body sent as it stands.
using Body = std::variant<std::monostate, util::json::Value, MultipartBody>;

// What one flow needs to talk to the merchant's account, copied out of the state so that the
// network work runs without the state's lock. Used by one thread; every request is bounded by its
// own time limit and the flow's context.
struct Cloudflare {
    std::string base;
    std::string token;
    std::string account;
    util::http::Client* client = &util::http::sharedClient();

    // "/accounts/{account}", the account made safe as one path segment.
    std::string accountPath() const;

    // The answer's `result` (null when it has none) when Cloudflare reports success. The bearer
    // replaces the API token when not empty. Nothing is ever sent twice.
    std::expected<util::json::Value, Error> call(const Context& context, std::string_view method,
                                                 std::string_view path, std::string_view bearer,
                                                 const Body& body) const;

    // Proves the token holds both permissions; finds the account when none was given. Returns
    // the account's name when it was found here, else empty.
    std::expected<std::string, Error> Verify(const Context& context);
    // Finds or creates the orders database and brings its table up to date; returns its id.
    std::expected<std::string, Error> OrdersDB(const Context& context) const;
    // Adds the columns and indexes that tables made by earlier versions lack, in one query.
    std::expected<void, Error> EnsureSchema(const Context& context, std::string_view db) const;
    // The rows of the last statement of sql.
    std::expected<std::vector<util::json::Value>, Error> Query(
        const Context& context, std::string_view db, std::string_view sql,
        const std::vector<util::json::Value>& params = {}) const;

    std::expected<VezedProject, Error> EnsureProject(const Context& context, std::string_view name,
                                                     bool mustBeNew) const;
    // Binds the orders database and sets the Telegram variables; an empty bot token removes the
    // one an earlier publish set.
    std::expected<void, Error> Configure(const Context& context, std::string_view name,
                                         std::string_view db, std::string_view botToken,
                                         std::string_view chatId) const;
    // Uploads what Pages lacks of files and makes them, with the worker when the script is not
    // empty, the project's production deployment.
    std::expected<Deployment, Error> Deploy(const Context& context, std::string_view name,
                                            const std::vector<storefront::File>& files,
                                            std::string_view workerScript) const;
};

// Escapes everything but letters, digits, "-" and "_", dots included, so that no value placed in a
// path can reach another one.
std::string pathSegment(std::string_view s);

// Largest Base64 text of one upload request; a single larger asset travels alone.
inline constexpr std::size_t uploadBatchLimit = 20u << 20;

// Groups values, by their Base64 lengths in upload order, into upload requests: indexes per
// request.
std::vector<std::vector<std::size_t>> uploadBatches(const std::vector<std::size_t>& lengths,
                                                    std::size_t limit = uploadBatchLimit);

}  // namespace cloudflare
