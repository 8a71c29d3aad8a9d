// Start-up: data folder and log, one copy per data folder, the session token and the loopback
// listener, the state from the stored files, then the local API until the process is told to end.
#include <cstdio>

#include "core/api.h"
#include "core/app.h"
#include "core/log.h"
#include "core/routes.h"
#include "http/server.h"
#include "shell/platform.h"
#include "util/crypto.h"

namespace {

void tell(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
}

}  // namespace

int main() {
    shell::blockStopSignals();
    const auto dataDir = shell::dataDir();
    // The running copy's log must survive a second start, so the claim comes before the log.
    if (!shell::claimSingleInstance(dataDir)) {
        tell("Pralune Vezed is already running with the data folder " + dataDir.string());
        return 0;
    }
    core::startLog(dataDir, shell::executablePath());

    auto secret = util::crypto::randomBytes(32);
    if (!secret) {
        tell("Could not start: " + secret.error());
        return 0;
    }
    const std::string token = util::crypto::hex(*secret);

    http::Server server(core::api::serverOptions());
    const auto port = server.bind("127.0.0.1", 0);
    if (!port) return 0;
    const std::string address = "http://127.0.0.1:" + std::to_string(*port) + "/?t=" + token;

    auto app = core::NewApp(dataDir, shell::documentsDir() / "Pralune Vezed");
    if (!app) {
        tell("Could not read saved data: " + app.error());
        return 1;
    }
    (*app)->token = token;

    server.start(core::api::planner(core::routes(**app), core::api::Guard(*port, token)));
    std::printf("%s\n", address.c_str());
    std::fflush(stdout);
    shell::waitForStop();
    server.stop();
    return 0;
}
