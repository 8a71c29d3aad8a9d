// Pages direct upload: files are named by their hash, only the hashes Pages lacks are uploaded,
// and the deployment maps every site path to a hash.
#include <map>
#include <unordered_map>

#include "cloudflare/client.h"
#include "cloudflare/result.h"
#include "util/base64.h"

namespace cloudflare {

namespace {

using util::json::Value;

struct UploadToken {
    std::string jwt;
};

bool read(const Value& v, UploadToken& t) {
    return v.is_object() && util::json::field(v, "jwt", t.jwt);
}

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

std::expected<Manifest, Error> Cloudflare::Upload(const Context& context, std::string_view name,
                                                  const std::vector<Asset>& files) const {
    auto upload = decoded<UploadToken>(
        call(context, "GET", projectPath(name) + "/upload-token", {}, {}), "upload token");
    if (!upload) return std::unexpected(upload.error());
    const std::string& jwt = upload->jwt;

    const Contents local = contents(files);
    auto missing = decoded<std::vector<std::string>>(
        call(context, "POST", "/pages/assets/check-missing", jwt, Value{{"hashes", local.hashes}}),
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
        if (auto sent = call(context, "POST", "/pages/assets/upload", jwt, std::move(assets));
            !sent)
            return std::unexpected(sent.error());
    }
    if (auto kept = call(context, "POST", "/pages/assets/upsert-hashes", jwt,
                         Value{{"hashes", local.hashes}});
        !kept)
        return std::unexpected(kept.error());
    return local.manifest;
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
