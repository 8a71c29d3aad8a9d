#pragma once
// The merchant's Cloudflare account over its public API (v4): the request envelope, the token
// check, D1 databases and queries, Pages projects and their configuration, and the direct upload.
// It knows nothing of what is uploaded or stored: files and configuration come to it neutral.
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cloudflare/errors.h"
#include "cloudflare/upload_form.h"
#include "util/http_client.h"
#include "util/json.h"

namespace cloudflare {

using util::http::Context;

inline constexpr std::string_view productionBranch = "main";

struct VezedProject {
    std::string name;
    std::string subdomain;
};

// One file of a Pages site, as it is uploaded.
struct Asset {
    std::string path;  // inside the site, beginning with "/"
    std::string contentType;
    std::string body;
};

// Every path of a site with the hash its content is uploaded under.
using Manifest = std::map<std::string, std::string>;

struct Deployment {
    std::string id;
    std::string url;
};

struct Uploaded {
    Manifest manifest;
    // Why Pages did not confirm the files it already held, when it did not: their next deployment
    // may upload them again, but this one goes on.
    std::optional<Error> unconfirmed;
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
    // "/accounts/{account}/pages/projects/{name}".
    std::string projectPath(std::string_view name) const;

    // The answer's `result` (null when it has none) when Cloudflare reports success. The bearer
    // replaces the API token when not empty. Nothing is ever sent twice.
    std::expected<util::json::Value, Error> call(const Context& context, std::string_view method,
                                                 std::string_view path, std::string_view bearer,
                                                 const Body& body) const;

    // Proves the token holds both permissions; finds the account when none was given. Returns
    // the account's name when it was found here, else empty.
    std::expected<std::string, Error> Verify(const Context& context);
    // The id of the D1 database of exactly that name, made when there is none.
    std::expected<std::string, Error> Database(const Context& context, std::string_view name) const;
    // The rows of the last statement of sql.
    std::expected<std::vector<util::json::Value>, Error> Query(
        const Context& context, std::string_view db, std::string_view sql,
        const std::vector<util::json::Value>& params = {}) const;

    std::expected<VezedProject, Error> EnsureProject(const Context& context, std::string_view name,
                                                     bool mustBeNew) const;
    // Gives the project's preview and production deployments this configuration (bindings,
    // variables, compatibility date), as the Pages API takes it.
    std::expected<void, Error> Configure(const Context& context, std::string_view name,
                                         const util::json::Value& config) const;
    // Uploads what Pages lacks of the files, and gives their manifest. The asset requests are
    // content-addressed, so each is repeated after a rate limit, a server fault or a dropped
    // connection, and with a fresh upload token when its token has expired.
    std::expected<Uploaded, Error> Upload(const Context& context, std::string_view name,
                                          const std::vector<Asset>& files) const;
    // Makes the uploaded files, with the parts that are there, the project's production
    // deployment. Sent once: Pages builds it afterwards.
    std::expected<Deployment, Error> Deploy(const Context& context, std::string_view name,
                                            const Manifest& manifest,
                                            const DeploymentParts& parts) const;
    // Polls the deployment, a few seconds apart, until Pages has built it; a build that fails is
    // a DeployFailed that carries Cloudflare's reason.
    std::expected<void, Error> Settle(const Context& context, std::string_view name,
                                      const Deployment& deployment) const;

  private:
    // The last lines of a deployment's build log, for the log of the program.
    std::string buildLog(const Context& context, const std::string& deploymentPath) const;
};

// Largest Base64 text of one upload request; a single larger asset travels alone.
inline constexpr std::size_t uploadBatchLimit = 20u << 20;

// Groups values, by their Base64 lengths in upload order, into upload requests: indexes per
// request.
std::vector<std::vector<std::size_t>> uploadBatches(const std::vector<std::size_t>& lengths,
                                                    std::size_t limit = uploadBatchLimit);

}  // namespace cloudflare
