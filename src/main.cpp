// Start-up: data folder and log, one copy per data folder, the session token and the loopback
// listener, the state from the stored files, then the local API until the process is told to end.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "core/api.h"
#include "core/app.h"
#include "core/log.h"
#include "core/routes.h"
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

    httplib::Server http;
    const int port = http.bind_to_any_port("127.0.0.1");
    if (port <= 0) return 0;
    const std::string address = "http://127.0.0.1:" + std::to_string(port) + "/?t=" + token;

    auto app = core::NewApp(dataDir, shell::documentsDir() / "Pralune Vezed");
    if (!app) {
        tell("Could not read saved data: " + app.error());
        return 1;
    }
    (*app)->token = token;

    core::api::serve(http, core::routes(**app), core::api::Guard(port, token));
    std::atomic<bool> servingEnded = false;
    std::thread serving([&] {
        if (!http.listen_after_bind()) core::logLine("serve: the local API stopped");
        servingEnded = true;
    });
    // The address line promises a serving program, and a stop request must find it serving.
    while (!http.is_running() && !servingEnded)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    std::printf("%s\n", address.c_str());
    std::fflush(stdout);
    shell::waitForStop();
    http.stop();
    serving.join();
    return 0;
}
