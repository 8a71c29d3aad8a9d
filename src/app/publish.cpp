#include "app/handlers.h"

#include <chrono>
#include <set>

#include "app/log.h"
#include "app/site_view.h"
#include "cloudflare/client.h"
#include "http/answers.h"
#include "http/files.h"
#include "integrations/stock_items.h"
#include "orders/worker.h"
#include "store/images.h"
#include "store/variants.h"
#include "storefront/files.h"
#include "util/clock.h"
#include "util/files.h"
#include "util/ids.h"
#include "util/patterns.h"
#include "util/text.h"

namespace app {

namespace {

using cloudflare::Cloudflare;
using cloudflare::Deployment;
using cloudflare::Error;
using cloudflare::VezedProject;
using util::Failure;
using util::Result;
using util::json::Value;

constexpr auto publishTime = std::chrono::minutes(10);
constexpr std::size_t keptDeployments = 30;

struct PublishRequest {
    std::string project;
};

bool read(const Value& v, PublishRequest& r) {
    return v.is_object() && util::json::field(v, "project", r.project);
}

// The store marked as publishing for as long as this lives.
class PublishingMark {
  public:
    PublishingMark(App& app, std::string id) : app_(app), id_(std::move(id)) {}
    PublishingMark(const PublishingMark&) = delete;
    PublishingMark& operator=(const PublishingMark&) = delete;
    ~PublishingMark() {
        std::lock_guard lock(app_.mu);
        app_.publishing.erase(id_);
    }

  private:
    App& app_;
    std::string id_;
};

// Everything the publish needs from the state, copied once so that edits made meanwhile are not
// published half.
struct Snapshot {
    store::Site site;
    std::string ordersDb;
    std::string botToken;
    std::string chatId;
};

// Checks whether the store can be published and marks it as publishing; tells whether an item of
// it is linked to the stock app.
Result<bool> startPublishing(App& app, const std::string& id) {
    std::lock_guard lock(app.mu);
    const store::Site* site = app.findSiteLocked(id);
    if (site == nullptr) return std::unexpected(Failure{404, std::string(storeNotFound)});
    if (app.cfToken.empty() || app.cfg.ordersDb.empty())
        return util::refuse(400, std::string(connectAccountFirst));
    if (store::visibleItems(*site).empty())
        return std::unexpected(Failure{400, "أضف منتجًا واحدًا على الأقل (باسم وسعر) قبل النشر"});
    if (!app.publishing.insert(id).second) return std::unexpected(Failure{409, "النشر جارٍ..."});
    return !integrations::linkedProducts(*site).empty();
}

// Step "stock": the linked items' prices and stock from the stock app, when it is there. A failure
// does not stop the publish; it becomes the note of its answer.
std::string refreshLinkedStock(App& app, const std::string& id,
                               const util::http::Context& context) {
    const auto client = integrations::stockLink(app.stockDir);
    if (!client) return {};
    auto products = client->Products(context);
    if (!products) return "لم نحدّث الكميات: " + products.error();
    std::lock_guard lock(app.mu);
    store::Site* site = app.findSiteLocked(id);
    if (site == nullptr) return {};
    site->stockSynced = util::now();
    if (integrations::applyStock(*site, *products)) site->updatedAt = site->stockSynced;
    (void)app.saveLocked();  // a failure is logged; the figures are published either way
    return {};
}

Result<Snapshot> snapshot(App& app, const std::string& id) {
    std::lock_guard lock(app.mu);
    const store::Site* site = app.findSiteLocked(id);
    if (site == nullptr) return std::unexpected(Failure{404, std::string(storeNotFound)});
    return Snapshot{*site, app.cfg.ordersDb, app.tgToken, app.cfg.tgChat};
}

Result<std::string> projectName(const store::Site& site, std::string_view requested) {
    if (!site.project.empty()) return site.project;
    std::string name = util::asciiLower(util::trim(requested));
    if (name.empty()) return store::projectSlug(site.title) + "-" + util::newID(4);
    if (!util::isProjectName(name))
        return std::unexpected(Failure{400, "اسم الرابط: حروف إنجليزية صغيرة وأرقام و - فقط"});
    return name;
}

Failure refused(const Error& e) {
    return Failure{502, cloudflare::cfReason(e)};
}

// Keeps the name before anything is uploaded, so that a later failure keeps it for the next try.
void keepProject(App& app, const std::string& id, const std::string& name) {
    std::lock_guard lock(app.mu);
    store::Site* site = app.findSiteLocked(id);
    if (site == nullptr) return;
    site->project = name;
    (void)app.saveLocked();  // a failure is logged; the name stays in memory
}

std::string storeAddress(const VezedProject& project, std::string_view name) {
    if (!project.subdomain.empty()) return "https://" + project.subdomain;
    return "https://" + std::string(name) + "." + std::string(cloudflare::pagesDomain);
}

// Step "build files": every page, the style sheet and the script, then the variants of the store's
// pictures, made where the cache lacks them; each file with the type its name gives it.
Result<std::vector<cloudflare::Asset>> buildFiles(App& app, store::Site& site) {
    const auto names = store::allImages(site);
    for (const auto& name : names) {
        const auto file = store::imageFile(app.dir, site.id, name);
        if (!file || !std::filesystem::exists(*file))
            return util::refuse(500, "صورة مفقودة: " + name);
    }
    // A file that is no picture is shown nowhere, in the preview as in the store.
    const store::PictureSet pictures = app.pictures.describe(app.dir, site);
    if (pictures.size() < names.size())
        logf("publish {}: {} of {} pictures cannot be read", site.id,
             names.size() - pictures.size(), names.size());
    auto pages = storefront::storeFiles(site, pictures);
    if (!pages) return util::refuse(500, "تعذّر بناء المتجر: " + pages.error());
    if (auto made = store::makeVariants(app.dir, site, pictures); !made) {
        logf("publish {}: pictures: {}", site.id, made.error());
        return util::refuse(500, "تعذّر تجهيز صور المتجر، أعد المحاولة.");
    }
    std::vector<cloudflare::Asset> assets;
    auto add = [&](std::string path, std::string body) {
        std::string type(http::mediaType(path));
        assets.push_back({std::move(path), std::move(type), std::move(body)});
    };
    for (auto& page : *pages) add(std::move(page.path), std::move(page.body));
    std::set<std::string> added;  // the same photo in two items is one file
    for (const auto& [name, info] : pictures)
        for (int width : store::variantWidths(info.width)) {
            std::string variant = store::variantName(info.key, width);
            if (!added.insert(variant).second) continue;
            auto bytes = util::readFile(store::variantCacheFolder(app.dir) / variant);
            if (!bytes || !*bytes) return util::refuse(500, "صورة مفقودة: " + name);
            add("/images/" + variant, std::move(**bytes));
        }
    return assets;
}

// Records the deployment on the store and answers its view; holds the lock until the answer is
// written so that it shows exactly what was recorded.
void record(App& app, const Snapshot& snap, const std::string& name, const std::string& address,
            const Deployment& deployment, const std::string& stockNote, http::Response& reply) {
    std::lock_guard lock(app.mu);
    store::Site* site = app.findSiteLocked(snap.site.id);
    if (site == nullptr) return http::writeErr(reply, 404, "حُذف المتجر أثناء النشر");
    site->project = name;
    site->url = address;
    site->deployments.push_back({deployment.id, deployment.url, util::now()});
    if (site->deployments.size() > keptDeployments)
        site->deployments.erase(site->deployments.begin(),
                                site->deployments.end() - keptDeployments);
    // Edits made while the publish ran keep the store marked as changed.
    site->publishedAt = snap.site.updatedAt;
    // The store is live either way; a failed write is logged and the next save repeats it.
    (void)app.saveLocked();
    logf("published {} to {} ({})", site->id, address, deployment.id);
    Value view = siteView(*site);
    view["stockNote"] = stockNote;
    http::writeOK(reply, view);
}

// The steps of a publish, in the order they run. Each network step gives up with its Cloudflare
// sentence; the name of a new project is kept as soon as the project exists.
Result<void> publishStore(App& app, const std::string& id, std::string_view requested, bool linked,
                          http::Response& reply) {
    const auto context = util::http::Context::withTimeout(publishTime);
    const std::string stockNote = linked ? refreshLinkedStock(app, id, context) : "";
    auto snap = snapshot(app, id);
    if (!snap) return std::unexpected(snap.error());
    store::Site& site = snap->site;
    const bool newProject = site.project.empty();
    auto name = projectName(site, requested);
    if (!name) return std::unexpected(name.error());

    const Cloudflare cf = app.cloudflare();
    if (auto schema = app.ensureSchema(context); !schema)
        return std::unexpected(refused(schema.error()));
    auto project = cf.EnsureProject(context, *name, newProject);
    if (!project) return std::unexpected(refused(project.error()));
    if (newProject) keepProject(app, id, *name);
    const std::string address = storeAddress(*project, *name);
    site.url = address;

    // Announcements go out only when there is a chat to send them to. Both sides are views, so that
    // no temporary string is made for the view to outlive.
    const std::string_view botToken =
        snap->chatId.empty() ? std::string_view() : std::string_view(snap->botToken);
    const auto config = orders::deploymentConfig(snap->ordersDb, botToken, snap->chatId);
    if (auto configured = cf.Configure(context, *name, config); !configured)
        return std::unexpected(refused(configured.error()));

    auto files = buildFiles(app, site);
    if (!files) return std::unexpected(files.error());
    const cloudflare::DeploymentParts parts{
        .headers = std::string(storefront::cacheRules),
        .workerScript = orders::buildWorker(orders::workerConfig(site)),
        .routes = std::string(orders::workerRoutes),
    };
    auto uploaded = cf.Upload(context, *name, *files);
    if (!uploaded) return std::unexpected(refused(uploaded.error()));
    if (uploaded->unconfirmed)
        logf("publish {}: the held files were not confirmed, deploying anyway: {}", id,
             cloudflare::errorText(*uploaded->unconfirmed));
    auto deployment = cf.Deploy(context, *name, uploaded->manifest, parts);
    if (!deployment) return std::unexpected(refused(deployment.error()));
    if (auto built = cf.Settle(context, *name, *deployment); !built) {
        logf("publish {}: deployment {}: {}", id, deployment->id,
             cloudflare::errorText(built.error()));
        return std::unexpected(refused(built.error()));
    }
    record(app, *snap, *name, address, *deployment, stockNote, reply);
    return {};
}

}  // namespace

void publish(App& app, const http::Request& request, http::Response& reply) {
    PublishRequest r;
    if (!http::decode(reply, request, r)) return;
    const std::string& id = request.param(0);
    const auto started = startPublishing(app, id);
    if (!started) return http::writeFailure(reply, started.error());
    // Destroyed in reverse: the running count drops first, then the store is free again.
    PublishingMark mark(app, id);
    App::Work work = app.work();
    if (auto published = publishStore(app, id, r.project, *started, reply); !published) {
        logf("publish {}: {}", id, published.error().message);
        http::writeFailure(reply, published.error());
    }
}

}  // namespace app
