#include "app/update.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "app/app.h"
#include "app/handlers.h"
#include "app/log.h"
#include "http/answers.h"
#include "util/base64.h"
#include "util/crypto.h"
#include "util/patterns.h"
#include "util/text.h"
#include "util/version.h"

namespace app {

namespace {

using namespace std::chrono_literals;
using util::json::Value;

constexpr auto checkTime = 20s;
constexpr std::size_t manifestLimit = 65'536;
constexpr std::size_t signatureLimit = 1'024;
constexpr std::int64_t sizeLimit = 67'108'864;

// The maker's release key as the build sets it: Base64 of the raw Ed25519 public key, or empty.
const std::string& releaseKey() {
    static const std::string key =
        util::base64::decode(PRALUNE_RELEASE_KEY).value_or(std::string());
    return key;
}

// One file of the update server: its answer, or nullopt when none came.
std::optional<util::http::Response> fetch(const util::http::Context& context,
                                          const std::string& url, std::size_t limit) {
    util::http::Request request{.url = url,
                                .headers = {{"Cache-Control", "no-cache"}},
                                .timeLimit = checkTime,
                                .maxBody = limit};
    auto answer = util::http::sharedClient().send(context, request);
    if (!answer) {
        logf("update check: {}", answer.error().text);
        return std::nullopt;
    }
    return std::move(*answer);
}

bool signedByMaker(std::string_view manifest, std::string_view signatureText) {
    const auto signature = util::base64::decode(util::trim(signatureText));
    return signature && util::crypto::verifyEd25519(releaseKey(), manifest, *signature);
}

// Why the manifest is not offered; empty when it is.
std::string refusal(const Update& u, std::string_view base) {
    if (!newerVersion(u.version, util::version)) return "not newer";
    if (!util::isSha256Hex(u.sha256)) return "bad digest";
    if (!u.url.starts_with(std::string(base) + "/")) return "download outside the update server";
    if (u.size < 1 || u.size > sizeLimit) return "size out of range";
    return {};
}

void offer(App& app, std::optional<Update> update) {
    std::lock_guard lock(app.mu);
    app.newVersion = std::move(update);
}

// A part of a version number: its decimal value, 0 when it is not a plain decimal number.
std::int64_t versionPart(std::string_view part) {
    if (part.empty() || part.size() > 18) return 0;
    std::int64_t n = 0;
    for (char c : part) {
        if (c < '0' || c > '9') return 0;
        n = n * 10 + (c - '0');
    }
    return n;
}

std::string_view nextPart(std::string_view& version) {
    const auto dot = version.find('.');
    const std::string_view part = version.substr(0, dot);
    version = dot == std::string_view::npos ? std::string_view() : version.substr(dot + 1);
    return part;
}

}  // namespace

bool read(const Value& v, Update& u) {
    using util::json::field;
    return v.is_object() && field(v, "version", u.version) && field(v, "url", u.url) &&
           field(v, "sha256", u.sha256) && field(v, "size", u.size) && field(v, "notes", u.notes);
}

Value toJSON(const Update& u) {
    return util::json::Object()
        .add("version", u.version)
        .add("url", u.url)
        .add("sha256", u.sha256)
        .add("size", u.size)
        .add("notes", u.notes)
        .take();
}

bool newerVersion(std::string_view a, std::string_view b) {
    while (!a.empty() || !b.empty()) {
        const auto x = versionPart(nextPart(a)), y = versionPart(nextPart(b));
        if (x != y) return x > y;
    }
    return false;
}

bool checkUpdate(App& app, const util::http::Context& context) {
    if (releaseKey().empty()) {
        offer(app, std::nullopt);
        return true;
    }
    const auto manifest = fetch(context, app.updateBase + "/latest.json", manifestLimit);
    if (!manifest || manifest->status != 200) return false;
    const auto signature = fetch(context, app.updateBase + "/latest.json.sig", signatureLimit);
    // A server that says there is no signature offers an unsigned manifest: refused like a forged
    // one. Any other failure is a server that could not be read.
    if (!signature || (signature->status != 200 && signature->status != 404)) return false;
    if (signature->status == 404 || !signedByMaker(manifest->body, signature->body)) {
        logf("update check: manifest refused: no valid signature");
        offer(app, std::nullopt);
        return true;
    }
    Update update;
    const auto json = util::json::parse(manifest->body);
    if (!json || !read(*json, update)) {
        logf("update check: manifest not readable");
        return false;
    }
    if (const std::string why = refusal(update, app.updateBase); !why.empty()) {
        logf("update check: version {} not offered: {}", update.version, why);
        offer(app, std::nullopt);
        return true;
    }
    offer(app, std::move(update));
    return true;
}

void updateLoop(App& app, std::stop_token stop) {
    if (releaseKey().empty()) return;
    std::mutex mu;
    std::condition_variable_any wake;
    // False once stop is asked for.
    auto wait = [&](std::chrono::seconds time) {
        std::unique_lock lock(mu);
        wake.wait_for(lock, stop, time, [] { return false; });
        return !stop.stop_requested();
    };
    while (wait(15s)) {
        const auto context = util::http::Context::withTimeout(checkTime);
        std::stop_callback cancel(stop, [&] { context.cancel(); });
        checkUpdate(app, context);
        if (!wait(6h)) return;
    }
}

void checkForUpdate(App& app, const http::Request&, http::Response& reply) {
    if (!checkUpdate(app, util::http::Context::withTimeout(checkTime)))
        return http::writeErr(reply, 502,
                              "تعذّر التحقق من وجود تحديث. تحقق من الإنترنت وأعد المحاولة.");
    std::lock_guard lock(app.mu);
    http::writeOK(reply, {{"update", app.newVersion ? toJSON(*app.newVersion) : Value()}});
}

}  // namespace app
