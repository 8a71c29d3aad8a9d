#include "app/update.h"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "app/app.h"
#include "app/handlers.h"
#include "app/log.h"
#include "http/answers.h"
#include "shell/install.h"
#include "shell/main_loop.h"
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
constexpr auto installTime = 5min;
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

// Where the verified download goes: next to the installed executable, which alone is updated.
std::expected<std::filesystem::path, std::string> updatePath() {
    if (!shell::runningInstalled()) return std::unexpected("not running from the installed folder");
    return std::filesystem::path(shell::installedExe().string() + ".new");
}

// Fetches the executable the signed manifest names. It is written to target only once its SHA-256
// is the manifest's: a cut, longer or altered download never lands where it could be run.
std::expected<void, std::string> downloadUpdate(const util::http::Context& context, const Update& u,
                                                const std::filesystem::path& target) {
    util::http::Request request{.url = u.url, .timeLimit = installTime, .maxBody = sizeLimit};
    auto answer = util::http::sharedClient().send(context, request);
    if (!answer) return std::unexpected("download: " + answer.error().text);
    if (answer->status != 200)
        return std::unexpected(fmt::format("download: HTTP {}", answer->status));
    const auto digest = util::crypto::sha256(answer->body);
    if (util::crypto::hex({reinterpret_cast<const char*>(digest.data()), digest.size()}) !=
        u.sha256)
        return std::unexpected("download: checksum mismatch");
    return shell::placeExecutable(target, answer->body);
}

// Swaps the new executable in for the installed one, which stays as ".old" until the new copy
// removes it, and starts the new copy; on a failure the old executable is put back.
std::expected<void, std::string> startUpdate(const std::filesystem::path& fresh) {
    const auto exe = shell::installedExe();
    const std::filesystem::path old = exe.string() + ".old";
    std::error_code ec;
    std::filesystem::remove(old, ec);
    std::filesystem::rename(exe, old, ec);
    if (ec) return std::unexpected("update: " + ec.message());
    auto putBack = [&](const std::string& why) {
        std::error_code ignored;
        std::filesystem::remove(exe, ignored);
        std::filesystem::rename(old, exe, ignored);
        return std::unexpected("update: " + why);
    };
    std::filesystem::rename(fresh, exe, ec);
    if (ec) return putBack(ec.message());
    if (auto started = shell::startProgram(exe, "--updated"); !started)
        return putBack(started.error());
    if (auto entry = shell::registerUninstall(exe); !entry)
        logf("uninstall entry: {}", entry.error());
    return {};
}

std::expected<void, std::string> downloadAndStart(const Update& u) {
    const auto target = updatePath();
    if (!target) return std::unexpected(target.error());
    if (auto downloaded = downloadUpdate(util::http::Context::withTimeout(installTime), u, *target);
        !downloaded)
        return downloaded;
    return startUpdate(*target);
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

void installUpdate(App& app, const http::Request&, http::Response& reply) {
    Update update;
    {
        std::lock_guard lock(app.mu);
        if (!app.newVersion || app.updating)
            return http::writeErr(reply, 409, "لا يوجد تحديث جاهز الآن.");
        app.updating = true;
        update = *app.newVersion;
    }
    const auto installed = downloadAndStart(update);
    if (!installed) {
        logf("update: {}", installed.error());
        {
            std::lock_guard lock(app.mu);
            app.updating = false;
        }
        return http::writeErr(
            reply, 502, "تعذّر التحديث. تحقق من الإنترنت وأعد المحاولة، والبرنامج يعمل كما هو.");
    }
    logf("update: version {} started", update.version);
    http::writeOK(reply, {{"ok", true}});
    // The new copy waits for this one to let go of the data folder; the answer leaves first.
    std::thread([] {
        std::this_thread::sleep_for(500ms);
        shell::quit();
    }).detach();
}

void removeOldVersion() {
    if (!shell::runningInstalled()) return;
    std::error_code ec;
    std::filesystem::remove(shell::installedExe().string() + ".old", ec);
}

}  // namespace app
