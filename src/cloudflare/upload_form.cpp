/*
 * Builds the request bodies of a Pages direct upload: hashFile gives each asset's key, and
 * MultipartWriter assembles multipart/form-data in one growing string. create draws a random
 * boundary, field and file each append a part through begin, and close appends the closing
 * delimiter and hands over the body with its content type. deploymentForm writes the manifest and
 * branch fields, then the optional parts. It nests a complete workerBundle body as one file part,
 * so a second boundary appears inside the outer body.
 */
#include "cloudflare/upload_form.h"

#include "util/base64.h"
#include "util/blake3.h"
#include "util/crypto.h"
#include "util/json.h"

namespace cloudflare {

namespace {

// The text after the last dot of the last segment. With no slash, rfind gives npos and npos + 1
// wraps to 0, so the whole path is the segment. Example: "a/b.tar.gz" gives "gz", "dir.v2/file"
// gives empty, ".env" gives "env".
std::string_view extension(std::string_view path) {
    const std::string_view last = path.substr(path.rfind('/') + 1);
    const auto dot = last.rfind('.');
    return dot == std::string_view::npos ? std::string_view{} : last.substr(dot + 1);
}

// A name inside a quoted header parameter, escaped as browsers do so that it cannot end the
// quotes or the header line.
std::string quoted(std::string_view name) {
    std::string out = "\"";
    for (char c : name) {
        switch (c) {
            case '"':
                out += "%22";
                break;
            case '\r':
                out += "%0D";
                break;
            case '\n':
                out += "%0A";
                break;
            default:
                out += c;
        }
    }
    return out + '"';
}

}  // namespace

std::string hashFile(std::string_view path, std::string_view body) {
    util::blake3::Hasher hasher;
    // The Base64 text is followed directly by the extension with no separator, so "a.png" and
    // "b.png" with equal bodies get the same key.
    hasher.update(util::base64::encode(body));
    hasher.update(extension(path));
    // Only the first 32 hex digits (128 bits) of the digest are kept.
    return util::blake3::hex(hasher.finalize()).substr(0, 32);
}

std::expected<MultipartWriter, std::string> MultipartWriter::create() {
    auto random = util::crypto::randomBytes(20);
    // No fixed boundary is put in its place; the error goes up, prefixed with what it was for.
    if (!random) return std::unexpected("multipart boundary: " + random.error());
    // Lower case only: a nested part's content type may reach its reader lower-cased (a Blob's
    // type is), and the boundary inside it must survive that.
    return MultipartWriter("pralune-" + util::crypto::hex(*random));
}

void MultipartWriter::begin(std::string_view name, std::string_view filename,
                            std::string_view type) {
    // Each part opens with the delimiter line and a Content-Disposition that names it.
    data_ += "--" + boundary_ + "\r\nContent-Disposition: form-data; name=" + quoted(name);
    if (!filename.empty()) data_ += "; filename=" + quoted(filename);
    data_ += "\r\n";
    // A part with no type gets no Content-Type header; the empty line after it ends the part's
    // headers in either case.
    if (!type.empty()) data_ += "Content-Type: " + std::string(type) + "\r\n";
    data_ += "\r\n";
}

void MultipartWriter::field(std::string_view name, std::string_view value) {
    begin(name, {}, {});
    // The CRLF after the value belongs to the next delimiter, so the value itself is sent byte for
    // byte.
    data_ += value;
    data_ += "\r\n";
}

void MultipartWriter::file(std::string_view name, std::string_view filename, std::string_view type,
                           std::string_view content) {
    begin(name, filename, type);
    data_ += content;
    data_ += "\r\n";
}

// The && qualifier lets only a moved-from writer close, so no part can follow the closing
// delimiter.
MultipartBody MultipartWriter::close() && {
    data_ += "--" + boundary_ + "--\r\n";
    return {std::move(data_), "multipart/form-data; boundary=" + boundary_};
}

std::expected<MultipartBody, std::string> workerBundle(std::string_view script) {
    auto form = MultipartWriter::create();
    if (!form) return std::unexpected(form.error());
    form->field("metadata", R"({"main_module":"_worker.js"})");
    form->file("_worker.js", "_worker.js", "application/javascript+module", script);
    return std::move(*form).close();
}

std::expected<MultipartBody, std::string> deploymentForm(
    const std::map<std::string, std::string>& manifest, const DeploymentParts& parts) {
    auto form = MultipartWriter::create();
    if (!form) return std::unexpected(form.error());
    util::json::Value paths = util::json::Value::object();
    for (const auto& [path, hash] : manifest) paths[path] = hash;
    form->field("manifest", util::json::encode(paths));
    form->field("branch", "main");
    // Each optional part is skipped when its string is empty, so an empty _headers or _routes.json
    // is never sent.
    if (!parts.headers.empty()) form->file("_headers", "_headers", "text/plain", parts.headers);
    if (!parts.workerScript.empty()) {
        // The bundle is a complete multipart body with its own random boundary, placed as one file
        // part whose type carries that boundary.
        auto bundle = workerBundle(parts.workerScript);
        if (!bundle) return std::unexpected(bundle.error());
        form->file("_worker.bundle", "_worker.bundle", bundle->contentType, bundle->data);
    }
    if (!parts.routes.empty())
        form->file("_routes.json", "_routes.json", "application/json", parts.routes);
    return std::move(*form).close();
}

}  // namespace cloudflare
