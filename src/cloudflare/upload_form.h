#pragma once
// The bodies of a Pages direct upload: the key Pages files each asset under, and the multipart
// forms (RFC 7578) of the deployment and of the worker bundle nested inside it.
#include <expected>
#include <map>
#include <string>
#include <string_view>

namespace cloudflare {

// The first 32 hex digits of BLAKE3 over the Base64 text of the body followed by the extension
// of the path's last segment (without its dot). The content type does not enter it.
std::string hashFile(std::string_view path, std::string_view body);

// A request body built in memory, sent unchanged with its own content type.
struct MultipartBody {
    std::string data;
    std::string contentType;
};

// Writes multipart/form-data parts in the order given, under a fresh random boundary.
class MultipartWriter {
  public:
    static std::expected<MultipartWriter, std::string> create();

    void field(std::string_view name, std::string_view value);
    void file(std::string_view name, std::string_view filename, std::string_view type,
              std::string_view content);
    MultipartBody close() &&;

  private:
    explicit MultipartWriter(std::string boundary) : boundary_(std::move(boundary)) {}
    void begin(std::string_view name, std::string_view filename, std::string_view type);

    std::string boundary_;
    std::string data_;
};

// The module worker of a deployment: metadata naming "_worker.js", then the script.
std::expected<MultipartBody, std::string> workerBundle(std::string_view script);

// What a deployment carries beside its manifest, each part left out when empty: the header rules
// (`_headers`), the worker's script, and the paths that run the worker (`_routes.json`).
struct DeploymentParts {
    std::string headers;
    std::string workerScript;
    std::string routes;
};

// manifest (site path to hash) and branch "main", then each part that is there, as files in the
// order wrangler sends them. The rules are never assets: Pages reads them only from these parts.
std::expected<MultipartBody, std::string> deploymentForm(
    const std::map<std::string, std::string>& manifest, const DeploymentParts& parts);

}  // namespace cloudflare
