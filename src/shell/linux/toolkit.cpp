/*
 * Starts GTK at most once per process, only when DISPLAY or WAYLAND_DISPLAY is non-empty, and
 * turns design lengths into pixels using the primary monitor's integer scale.
 */
#include <gtk/gtk.h>

#include <cstdlib>

#include "shell/linux/toolkit.h"
#include "shell/window.h"

namespace shell {

bool displaySet() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value && *value) return true;
    }
    return false;
}

bool toolkitUp() {
    // The result is cached in a static, so a failed start is never retried.
    static const bool up = [] {
        if (!displaySet()) return false;
        gtk_disable_setlocale();  // the locale is the whole process's, not GTK's to change
        if (!gtk_init_check(nullptr, nullptr)) return false;
        gtk_widget_set_default_direction(GTK_TEXT_DIR_RTL);  // every text it shows is Arabic
        return true;
    }();
    return up;
}

int uiScale(int length) {
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
    // Falls back to monitor 0 when there is no primary monitor, and to scale 1 when there is no
    // display. Example: 56 at scale 2 gives 112.
    if (!monitor && display) monitor = gdk_display_get_monitor(display, 0);
    const int scale = monitor ? gdk_monitor_get_scale_factor(monitor) : 1;
    return length * (scale > 0 ? scale : 1);
}

bool displayAvailable() {
    return toolkitUp();
}

}  // namespace shell
