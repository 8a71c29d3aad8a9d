// A Pages deployment is built after its request answers: it is live only once its deploy stage
// succeeds (wrangler pages/deploy.ts polls it the same way).
#include <array>

#include "cloudflare/client.h"
#include "cloudflare/pause.h"
#include "cloudflare/result.h"
#include "util/text.h"

namespace cloudflare {

namespace {

using util::json::Value;
using namespace std::chrono_literals;

// Longest text of Cloudflare's reason kept for the log, in code points.
constexpr std::size_t reasonLength = 500;
// Pages builds a direct upload in seconds; a deployment still not built by then is given up.
constexpr auto buildTime = std::chrono::minutes(2);

struct Stage {
    std::string name;
    std::string status;
};
struct LatestStage {
    Stage stage;
};
struct LogLine {
    std::string line;
};
struct Logs {
    std::vector<LogLine> data;
};

bool read(const Value& v, Stage& s) {
    return v.is_object() && util::json::field(v, "name", s.name) &&
           util::json::field(v, "status", s.status);
}
bool read(const Value& v, LatestStage& l) {
    return v.is_object() && util::json::field(v, "latest_stage", l.stage);
}
bool read(const Value& v, LogLine& l) {
    return v.is_object() && util::json::field(v, "line", l.line);
}
bool read(const Value& v, Logs& l) {
    return v.is_object() && util::json::field(v, "data", l.data);
}

bool failed(const Stage& s) {
    return s.status == "failure" || s.status == "canceled";
}

}  // namespace

std::string Cloudflare::buildLog(const Context& context, const std::string& deploymentPath) const {
    auto logs = decoded<Logs>(call(context, "GET", deploymentPath + "/history/logs", {}, {}),
                              "deployment logs");
    if (!logs || logs->data.empty()) return "no build log";
    // The last lines say why; the first ones only that the build began.
    std::string reason;
    const std::size_t from = logs->data.size() > 3 ? logs->data.size() - 3 : 0;
    for (std::size_t i = from; i < logs->data.size(); ++i)
        reason += (reason.empty() ? "" : " | ") + logs->data[i].line;
    return std::string(util::clip(reason, reasonLength));
}

std::expected<void, Error> Cloudflare::Settle(const Context& context, std::string_view name,
                                              const Deployment& deployment) const {
    const std::string path = projectPath(name) + "/deployments/" + util::pathSegment(deployment.id);
    const auto giveUp = util::http::Clock::now() + buildTime;
    constexpr std::array waits = {500ms, 1000ms, 2000ms};
    for (std::size_t attempt = 0;; ++attempt) {
        if (util::http::Clock::now() >= giveUp)
            return std::unexpected(util::http::Error{util::http::Error::Kind::deadline, 0,
                                                     "the deployment was not built in time"});
        if (auto paused = pause(context, waits[std::min(attempt, waits.size() - 1)]); !paused)
            return std::unexpected(paused.error());
        auto seen = decoded<LatestStage>(call(context, "GET", path, {}, {}), "deployment");
        if (!seen) return std::unexpected(seen.error());
        const Stage& stage = seen->stage;
        if (failed(stage))
            return std::unexpected(DeployFailed{stage.name, buildLog(context, path)});
        if (stage.name == "deploy" && stage.status == "success") return {};
    }
}

}  // namespace cloudflare
