// Publishing a large store to the local Cloudflare simulator: a store of 300 items in three
// languages with two photos of about 150 KB each (about 88 MiB of photos). Times building the file
// set (pages, photos, order worker), hashing every file, and the direct upload with its deployment
// (Cloudflare::Deploy); reports the bytes uploaded, then publishes the unchanged store again, which
// must upload nothing. Uploaded bytes are the request bodies of POST /pages/assets/upload as the
// simulator logged them. The upload time includes the simulator's own work, most of all at the
// deployment request, where it checks every asset's hash again: a figure of this machine, not of
// Cloudflare.
// Build: cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPRALUNE_TESTS=OFF
//        -DPRALUNE_BENCH=ON && ninja -C build-bench publish_bench
// Run from the repository root (needs node and tools/node_modules): build-bench/bench/publish_bench
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bench_store.h"
#include "cloudflare/client.h"
#include "http/files.h"
#include "orders/worker.h"
#include "store/model.h"
#include "storefront/files.h"
#include "util/crypto.h"
#include "util/http_client.h"
#include "util/ids.h"
#include "util/json.h"
#include "util/patterns.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using util::json::Value;

constexpr int itemCount = 300;
constexpr std::size_t photoBytes = 150 * 1024;
const std::string projectName = "bench-store";

// The simulator as a child process on a fresh state folder; stopped and cleaned up on destruction.
class Simulator {
  public:
    static std::optional<Simulator> start() {
        int out[2];
        if (pipe(out) != 0) return std::nullopt;
        fs::path state = fs::temp_directory_path() / ("pralune-publish-bench-" + util::newID(8));
        fs::create_directories(state);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::string stateArg = state.string();
        const char* argv[] = {"node", "tools/cloudflare-sim/main.mjs", "--state", stateArg.c_str(),
                              nullptr};
        pid_t pid = 0;
        const int failed =
            posix_spawnp(&pid, "node", &actions, nullptr, const_cast<char* const*>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        Simulator sim(failed == 0 ? pid : 0, out[0], std::move(state));
        if (failed != 0) return std::nullopt;
        auto ready = util::json::parse(sim.readLine());
        if (!ready || !ready->is_object()) return std::nullopt;
        sim.api = ready->value("api", "");
        sim.admin = ready->value("admin", "");
        return sim;
    }

    Simulator(Simulator&& other) noexcept
        : api(std::move(other.api)),
          admin(std::move(other.admin)),
          pid_(std::exchange(other.pid_, 0)),
          out_(std::exchange(other.out_, -1)),
          state_(std::move(other.state_)) {}
    Simulator& operator=(Simulator&&) = delete;

    ~Simulator() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) close(out_);
        if (!state_.empty()) fs::remove_all(state_);
    }

    // One admin request; nullopt unless it answers 2xx with JSON.
    std::optional<Value> adminCall(const std::string& method, const std::string& route,
                                   const std::optional<Value>& body = std::nullopt) const {
        util::http::Request request{.method = method, .url = admin + route};
        if (body) {
            request.headers.push_back({"Content-Type", "application/json"});
            request.body = body->dump();
        }
        auto answer = util::http::sharedClient().send({}, request);
        if (!answer || answer->status / 100 != 2) return std::nullopt;
        return util::json::parse(answer->body);
    }

    std::string api, admin;

  private:
    Simulator(pid_t pid, int out, fs::path state)
        : pid_(pid), out_(out), state_(std::move(state)) {}

    std::string readLine() const {
        std::string line;
        char c = 0;
        while (read(out_, &c, 1) == 1 && c != '\n') line += c;
        return line;
    }

    pid_t pid_ = 0;
    int out_ = -1;
    fs::path state_;
};

// The benchmarks' large store with two photos per item; `photos` receives the photo bytes by file
// name.
store::Site largeStore(std::map<std::string, std::string>& photos) {
    store::Site site = bench::largeStore("bench0000001", "متجر القياس", itemCount);
    for (auto& item : site.items) {
        item.images.clear();
        for (int p = 0; p < 2; ++p) {
            const std::string name = util::newID(10) + ".jpg";
            photos[name] =
                util::crypto::randomBytes(photoBytes).value_or(std::string(photoBytes, 'x'));
            item.images.push_back(name);
        }
    }
    return site;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct Built {
    std::vector<cloudflare::Asset> files;
    std::string worker;
};

// What the publish route builds: the pages, the pictures after them (random photos of the same
// weight stand for their variants), and the order worker.
std::optional<Built> build(store::Site site, const std::map<std::string, std::string>& photos) {
    auto pages = storefront::storeFiles(site, {});
    if (!pages) return std::nullopt;
    Built built{{}, orders::buildWorker(orders::workerConfig(site))};
    for (auto& page : *pages) {
        std::string type(http::mediaType(page.path));
        built.files.push_back({std::move(page.path), std::move(type), std::move(page.body)});
    }
    for (const auto& name : store::allImages(site))
        built.files.push_back(
            {"/images/" + name, std::string(http::mediaType(name)), photos.at(name)});
    return built;
}

struct Uploaded {
    std::size_t requests = 0;
    std::size_t bytes = 0;
};

// The upload requests the simulator logged; large bodies are logged by size, small JSON ones as
// their value, whose compact text is counted instead.
std::optional<Uploaded> uploadedSinceReset(const Simulator& sim) {
    auto log = sim.adminCall("GET", "/requests?method=POST&path=*/pages/assets/upload");
    if (!log || !log->is_array()) return std::nullopt;
    Uploaded up;
    for (const auto& entry : *log) {
        up.requests += 1;
        up.bytes += entry.contains("bodyBytes") ? entry["bodyBytes"].get<std::size_t>()
                                                : entry.value("body", Value()).dump().size();
    }
    return up;
}

std::optional<Uploaded> publishOnce(const char* label, const Simulator& sim,
                                    const cloudflare::Cloudflare& cf, const store::Site& site,
                                    const std::map<std::string, std::string>& photos) {
    if (!sim.adminCall("DELETE", "/requests")) return std::nullopt;
    const auto context = util::http::Context::withTimeout(std::chrono::minutes(10));
    const auto start = std::chrono::steady_clock::now();

    auto built = build(site, photos);
    if (!built) return std::fprintf(stderr, "building the file set failed\n"), std::nullopt;
    const double buildTime = secondsSince(start);

    const auto hashStart = std::chrono::steady_clock::now();
    std::size_t bodyBytes = 0;
    for (const auto& file : built->files) {
        bodyBytes += file.body.size();
        if (cloudflare::hashFile(file.path, file.body).size() != 32) return std::nullopt;
    }
    const double hashTime = secondsSince(hashStart);

    const auto deployStart = std::chrono::steady_clock::now();
    auto sent = cf.Upload(context, projectName, built->files);
    if (!sent)
        return std::fprintf(stderr, "Upload: %s\n", cloudflare::errorText(sent.error()).c_str()),
               std::nullopt;
    const cloudflare::DeploymentParts parts{
        .headers = std::string(storefront::cacheRules),
        .workerScript = built->worker,
        .routes = std::string(orders::workerRoutes),
    };
    auto deployment = cf.Deploy(context, projectName, sent->manifest, parts);
    if (!deployment)
        return std::fprintf(stderr, "Deploy: %s\n",
                            cloudflare::errorText(deployment.error()).c_str()),
               std::nullopt;
    const double deployTime = secondsSince(deployStart);
    const double total = secondsSince(start);

    auto uploaded = uploadedSinceReset(sim);
    if (!uploaded) return std::nullopt;
    std::printf("%s: %zu files, %.1f MiB of file bodies\n", label, built->files.size(),
                bodyBytes / 1048576.0);
    std::printf("  total %.2f s = build %.2f s + hash %.2f s + upload and deployment %.2f s\n",
                total, buildTime, hashTime, deployTime);
    std::printf("  uploaded %zu bytes (%.1f MiB) in %zu upload requests\n", uploaded->bytes,
                uploaded->bytes / 1048576.0, uploaded->requests);
    return uploaded;
}

// A random account id: 32 lower-case hex digits.
std::string accountHex() {
    return util::crypto::hex(util::crypto::randomBytes(16).value_or(util::newID(16)));
}

int fail(const char* what) {
    std::fprintf(stderr, "publish_bench: %s\n", what);
    return 1;
}

}  // namespace

int main() {
    auto sim = Simulator::start();
    if (!sim || sim->api.empty())
        return fail("the simulator did not start (run from the repository root)");
    const std::string accountId = accountHex();
    const std::string token = "bench-" + util::newID(40);
    if (!sim->adminCall("POST", "/accounts", Value{{"id", accountId}, {"name", "Bench"}}) ||
        !sim->adminCall("POST", "/tokens",
                        Value{{"token", token},
                              {"label", "bench"},
                              {"accounts", Value::array({accountId})},
                              {"pages", true},
                              {"d1", true}}))
        return fail("the simulator refused the account or the token");

    std::map<std::string, std::string> photos;
    store::Site site = largeStore(photos);
    const cloudflare::Cloudflare cf{.base = sim->api, .token = token, .account = accountId};
    auto project = cf.EnsureProject(util::http::Context::withTimeout(std::chrono::minutes(1)),
                                    projectName, true);
    if (!project) return fail(cloudflare::errorText(project.error()).c_str());
    site.url = "https://" + project->subdomain;

    std::printf("store: %d items x 3 languages, %zu photos of %zu KB\n", itemCount, photos.size(),
                photoBytes / 1024);
    if (!publishOnce("first publish", *sim, cf, site, photos)) return fail("first publish failed");
    auto again = publishOnce("same store again", *sim, cf, site, photos);
    if (!again) return fail("second publish failed");
    if (again->bytes != 0) return fail("the unchanged store was uploaded again");
    return 0;
}
