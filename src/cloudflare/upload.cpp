// Pages direct upload: files are named by their hash, only the hashes Pages lacks are uploaded,
// and the deployment maps every site path to a hash.
#include <algorithm>
#include <map>
#include <unordered_map>

#include "cloudflare/client.h"
#include "cloudflare/pause.h"
#include "cloudflare/result.h"
#include "util/base64.h"

namespace cloudflare {

namespace {

using util::json::Value;

using namespace std::chrono_literals;

struct UploadToken {
    std::string jwt;
};

bool read(const Value& v, UploadToken& t) {
    return v.is_object() && util::json::field(v, "jwt", t.jwt);
}

// How often one asset request is sent at most, and the longest wait a Retry-After gets.
constexpr int assetAttempts = 5;
constexpr auto longestWait = 30s;
// Pages' answer to an upload token past its lifetime.
constexpr int expiredUploadToken = 8000013;

// How long to wait before sending a request again after this failure, or nothing when sending it
// again would not help: rate limits (for as long as Retry-After says), server faults and dropped
// connections are worth another try, 1, 2, 4 then 8 seconds apart, as wrangler's pages/upload.ts
// retries them.
std::optional<util::http::Clock::duration> retryWait(const Error& e, int attempt) {
    const util::http::Clock::duration backoff = 1s * (1 << (attempt - 1));
    if (const auto* cf = std::get_if<CfError>(&e)) {
        if (cf->status == 429 && cf->retryAfter > 0)
            return std::min<util::http::Clock::duration>(1s * cf->retryAfter, longestWait);
        if (cf->status == 429 || cf->status >= 500) return backoff;
        return std::nullopt;
    }
    const auto* h = std::get_if<util::http::Error>(&e);
    if (h != nullptr && h->kind == util::http::Error::Kind::failed) return backoff;
    return std::nullopt;
}

// The asset requests of one upload, under an upload token that is renewed when it expires.
class AssetRequests {
  public:
    AssetRequests(const Cloudflare& cf, const Context& context, std::string_view project)
        : cf_(cf), context_(context), project_(project) {}

    std::expected<void, Error> renewToken() {
        auto upload = decoded<UploadToken>(
            cf_.call(context_, "GET", cf_.projectPath(project_) + "/upload-token", {}, {}),
            "upload token");
        if (!upload) return std::unexpected(upload.error());
        jwt_ = std::move(upload->jwt);
        return {};
    }

    // The body is made once and sent as it stands by every attempt.
    std::expected<Value, Error> post(std::string_view path, const Body& body) {
        for (int attempt = 1;; ++attempt) {
            auto answer = cf_.call(context_, "POST", path, jwt_, body);
            if (answer || attempt == assetAttempts) return answer;
            const auto* cf = std::get_if<CfError>(&answer.error());
            if (cf != nullptr && cf->code == expiredUploadToken) {
                if (auto renewed = renewToken(); !renewed) return std::unexpected(renewed.error());
                continue;
            }
            const auto wait = retryWait(answer.error(), attempt);
            if (!wait) return answer;
            if (auto paused = pause(context_, *wait); !paused) return answer;
        }
    }

  private:
    const Cloudflare& cf_;
    const Context& context_;
    std::string_view project_;
    std::string jwt_;
};

std::size_t base64Length(std::size_t bytes) {
    return (bytes + 2) / 3 * 4;
}

// The files by content: each distinct hash once, in order of first appearance, with the file
// that supplies its content; and the manifest from site path to hash.
struct Contents {
    std::vector<std::string> hashes;
    std::unordered_map<std::string, const Asset*> source;
    Manifest manifest;
};

Contents contents(const std::vector<Asset>& files) {
    Contents c;
    for (const auto& file : files) {
        std::string hash = hashFile(file.path, file.body);
        if (c.source.emplace(hash, &file).second) c.hashes.push_back(hash);
        c.manifest[file.path] = std::move(hash);
    }
    return c;
}

Value asset(const std::string& hash, const Asset& file) {
    return util::json::Object()
        .add("key", hash)
        .add("value", util::base64::encode(file.body))
        .add("metadata", Value{{"contentType", file.contentType}})
        .add("base64", true)
        .take();
}

}  // namespace

bool read(const Value& v, Deployment& d) {
    return v.is_object() && util::json::field(v, "id", d.id) && util::json::field(v, "url", d.url);
}

std::vector<std::vector<std::size_t>> uploadBatches(const std::vector<std::size_t>& lengths,
                                                    std::size_t limit) {
    std::vector<std::vector<std::size_t>> batches;
    std::size_t size = 0;
    for (std::size_t i = 0; i < lengths.size(); ++i) {
        if (batches.empty() || (!batches.back().empty() && size + lengths[i] > limit)) {
            batches.emplace_back();
            size = 0;
        }
        batches.back().push_back(i);
        size += lengths[i];
    }
    return batches;
}

std::expected<Uploaded, Error> Cloudflare::Upload(const Context& context, std::string_view name,
                                                  const std::vector<Asset>& files) const {
    AssetRequests requests(*this, context, name);
    if (auto token = requests.renewToken(); !token) return std::unexpected(token.error());

    const Contents local = contents(files);
    auto missing = decoded<std::vector<std::string>>(
        requests.post("/pages/assets/check-missing", Value{{"hashes", local.hashes}}),
        "missing hashes");
    if (!missing) return std::unexpected(missing.error());

    // Pages may name hashes this store never had; those are not ours to send.
    std::vector<std::string> send;
    std::vector<std::size_t> lengths;
    for (auto& hash : *missing) {
        auto found = local.source.find(hash);
        if (found == local.source.end()) continue;
        lengths.push_back(base64Length(found->second->body.size()));
        send.push_back(std::move(hash));
    }
    for (const auto& batch : uploadBatches(lengths)) {
        Value assets = Value::array();
        for (std::size_t i : batch) assets.push_back(asset(send[i], *local.source.at(send[i])));
        if (auto sent = requests.post("/pages/assets/upload", std::move(assets)); !sent)
            return std::unexpected(sent.error());
    }
    Uploaded uploaded{.manifest = local.manifest, .unconfirmed = std::nullopt};
    // Only keeps the held files from expiring; wrangler deploys without it too.
    if (auto kept = requests.post("/pages/assets/upsert-hashes", Value{{"hashes", local.hashes}});
        !kept)
        uploaded.unconfirmed = kept.error();
    return uploaded;
}

std::expected<Deployment, Error> Cloudflare::Deploy(const Context& context, std::string_view name,
                                                    const Manifest& manifest,
                                                    const DeploymentParts& parts) const {
    auto form = deploymentForm(manifest, parts);
    if (!form) return std::unexpected(form.error());
    return decoded<Deployment>(call(context, "POST", projectPath(name) + "/deployments", {}, *form),
                               "deployment");
}

}  // namespace cloudflare
