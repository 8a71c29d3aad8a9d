#include "app/install.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <system_error>
#include <thread>

#include "app/log.h"
#include "shell/dialogs.h"
#include "shell/folders.h"
#include "shell/install.h"
#include "shell/instance.h"
#include "shell/seal.h"
#include "util/files.h"

namespace app {

namespace {

// These steps run before the log is opened (opening it would empty the log of a copy still
// running): what goes wrong is told on the standard error output as well.
void note(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    logLine(line);
}

// A copy that is just ending may still hold the file for a moment.
std::expected<void, std::string> placeWithRetries(const std::filesystem::path& exe,
                                                  std::string_view content) {
    std::expected<void, std::string> placed;
    for (int attempt = 0; attempt < 15; ++attempt) {
        if ((placed = shell::placeExecutable(exe, content))) return placed;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    return placed;
}

}  // namespace

bool installAndRelaunch(const std::filesystem::path& dataDir) {
    const auto running = shell::executablePath();
    const auto installed = shell::installedExe();
    if (running.empty() || installed.empty() || shell::runningInstalled()) return false;
    const auto content = util::readFile(running);
    if (!content || !*content) {
        note("install: cannot read " + running.string());
        return false;
    }
    const auto present = util::readFile(installed);
    if (!present || *present != *content) {
        if (!shell::endRunningInstance(dataDir)) {
            note("install: the running copy did not end");
            return false;
        }
        if (auto placed = placeWithRetries(installed, **content); !placed) {
            note("install: " + placed.error());
            return false;
        }
        if (auto made = shell::makeShortcuts(installed); !made) note("shortcuts: " + made.error());
        if (auto entry = shell::registerUninstall(installed); !entry)
            note("uninstall entry: " + entry.error());
        note("installed to " + installed.string());
    }
    if (auto started = shell::startProgram(installed); !started) {
        note("install: could not start " + installed.string() + ": " + started.error());
        return false;
    }
    return true;
}

void uninstall(const std::filesystem::path& dataDir) {
    if (!shell::ask("هل تريد إزالة Pralune Vezed من هذا الجهاز؟", shell::Buttons::yesNo)) return;
    if (!shell::endRunningInstance(dataDir)) note("uninstall: the running copy did not end");
    shell::removeShortcuts();
    if (shell::ask("هل تريد حذف بياناتك أيضًا (المفاتيح والمنتجات والتصاميم)؟\nالصفحات المنشورة "
                   "والطلبات تبقى في حسابك على Cloudflare.",
                   shell::Buttons::yesNo)) {
        std::error_code ec;
        std::filesystem::remove_all(dataDir, ec);
        if (ec) note("uninstall: " + ec.message());
        shell::forgetSealingKey();
    }
    // Directly, not through a shell: a running executable can be unlinked here.
    std::error_code ec;
    std::filesystem::remove_all(shell::installedExe().parent_path(), ec);
    if (ec) note("uninstall: " + ec.message());
}

}  // namespace app
