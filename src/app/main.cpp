// Start-up: removal when asked, the self-install, data folder and log, one copy per data folder,
// the page templates, the session token and the loopback listener, the state from the stored files,
// the update checker, then the local API and the window for as long as the main loop runs. Without
// a display, or with --headless, there is no window: the program prints the window's address and
// serves until it is asked to end.
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "app/app.h"
#include "app/install.h"
#include "app/log.h"
#include "app/routes.h"
#include "app/update.h"
#include "http/frame.h"
#include "shell/dialogs.h"
#include "shell/folders.h"
#include "shell/install.h"
#include "shell/instance.h"
#include "shell/main_loop.h"
#include "shell/splash.h"
#include "shell/window.h"
#include "storefront/render.h"
#include "util/crypto.h"
#include "util/files.h"

namespace {

void tell(const std::string& message, bool windowed) {
    std::fprintf(stderr, "%s\n", message.c_str());
    if (windowed) shell::ask(message, shell::Buttons::ok);
}

// The port of the last run, or 0.
int lastPort(const std::filesystem::path& file) {
    const auto text = util::readFile(file);
    if (!text || !*text) return 0;
    int port = 0;
    const auto [end, error] =
        std::from_chars((*text)->data(), (*text)->data() + (*text)->size(), port);
    if (error != std::errc() || end != (*text)->data() + (*text)->size() || port < 1024 ||
        port > 65535)
        return 0;
    return port;
}

// Listens on the port of the last run when it is free, else on any free port, which is kept for
// the next run: the page's origin, and with it its local storage and cookie scope, survives
// restarts.
std::expected<int, std::string> listen(http::Server& server, const std::filesystem::path& dataDir) {
    const auto file = dataDir / "port";
    const int last = lastPort(file);
    if (last) {
        if (auto port = server.bind("127.0.0.1", last)) return port;
    }
    auto port = server.bind("127.0.0.1", 0);
    if (port) {
        if (auto kept = util::replaceFile(file, std::to_string(*port)); !kept)
            app::logf("port: {}", kept.error());
    }
    return port;
}

// Claims the data folder for this copy. A copy the updater started waits up to 15 seconds for the
// old one, which may still be closing.
bool claim(const std::filesystem::path& dataDir, bool updated) {
    for (int attempt = 0;; ++attempt) {
        if (shell::claimSingleInstance(dataDir)) return true;
        if (!updated || attempt == 60) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view first = argc > 1 ? argv[1] : "";
    const bool windowed = first != "--headless" && shell::displayAvailable();
    const auto dataDir = shell::dataDir();
    if (first == "--uninstall") {
        app::uninstall(dataDir);
        return 0;
    }
    // A merchant who starts a downloaded copy gets it installed. Headless runs (servers, tests)
    // stay where they are.
    if (windowed && !shell::runningInstalled()) {
        shell::startSplash("جارٍ التثبيت...");
        if (app::installAndRelaunch(dataDir)) return 0;
    }
    // The running copy's log must survive a second start, so the claim comes before the log.
    if (!claim(dataDir, first == "--updated")) {
        shell::showRunningInstance(dataDir);
        tell("Pralune Vezed is already running with the data folder " + dataDir.string(), false);
        return 0;
    }
    app::startLog(dataDir, shell::executablePath());
    app::removeOldVersion();
    if (windowed) shell::startSplash("جارٍ فتح البرنامج...");

    // A template the program cannot use would fail every preview and publish: better not to start.
    if (auto templates = storefront::prepareTemplates(); !templates) {
        app::logf("templates: {}", templates.error());
        tell("Could not start: " + templates.error(), windowed);
        return 1;
    }
    auto secret = util::crypto::randomBytes(32);
    if (!secret) {
        tell("Could not start: " + secret.error(), windowed);
        return 0;
    }
    const std::string token = util::crypto::hex(*secret);

    http::Server server(http::serverOptions());
    const auto port = listen(server, dataDir);
    if (!port) {
        app::logf("listen: {}", port.error());
        return 0;
    }
    const std::string address = "http://127.0.0.1:" + std::to_string(*port) + "/?t=" + token;

    auto app = app::NewApp(dataDir, shell::documentsDir() / "Pralune Vezed");
    if (!app) {
        tell("Could not read saved data: " + app.error(), windowed);
        return 1;
    }
    (*app)->token = token;
    std::jthread updates([&app = **app](std::stop_token stop) { app::updateLoop(app, stop); });

    server.start(http::planner(app::routes(**app), http::Guard(*port, token)));
    shell::answerOtherCopies(dataDir);
    shell::run([&] {
        std::printf("%s\n", address.c_str());
        std::fflush(stdout);
        if (!windowed) return;
        shell::openWindow({.address = address,
                           .storage = dataDir / "WebView",
                           .log = app::logPath(dataDir),
                           .busy = [&app = **app] { return app.busy(); }});
    });
    // The merchant closed the window: the program ends now, cutting any request under way (a
    // publish goes on at the next start) rather than staying on, unseen, until it is done.
    if (windowed) std::quick_exit(0);
    server.stop();
    return 0;
}
