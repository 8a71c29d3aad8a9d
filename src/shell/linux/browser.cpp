// Addresses are opened from the main loop, which runs GLib's default context: through the
// desktop's default handler when a session is there, else by starting xdg-open itself with the
// address as its one argument, never through a shell.
#include <gio/gio.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "shell/browser.h"
#include "shell/linux/toolkit.h"

namespace shell {

namespace {

gboolean launch(gpointer data) {
    const std::unique_ptr<std::string> address(static_cast<std::string*>(data));
    if (displaySet() && g_app_info_launch_default_for_uri(address->c_str(), nullptr, nullptr))
        return G_SOURCE_REMOVE;
    gchar program[] = "xdg-open";
    gchar* argv[] = {program, address->data(), nullptr};
    // Without DO_NOT_REAP_CHILD GLib leaves no process behind to wait for.
    const auto flags = GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_STDIN_FROM_DEV_NULL |
                                   G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL);
    g_spawn_async(nullptr, argv, nullptr, flags, nullptr, nullptr, nullptr, nullptr);
    return G_SOURCE_REMOVE;
}

}  // namespace

void openInBrowser(std::string_view address) {
    if (!address.starts_with("https://")) return;
    g_idle_add(launch, new std::string(address));
}

}  // namespace shell
