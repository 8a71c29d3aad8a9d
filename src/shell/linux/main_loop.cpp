#include <glib-unix.h>
#include <glib.h>

#include <csignal>
#include <mutex>
#include <utility>

#include "shell/main_loop.h"

namespace shell {

namespace {

std::mutex loopMutex;
GMainLoop* runningLoop = nullptr;  // guarded by loopMutex
bool quitEarly = false;            // guarded by loopMutex

gboolean stopLoop(gpointer loop) {
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_CONTINUE;
}

}  // namespace

void run(const std::function<void()>& ready) {
    std::signal(SIGPIPE, SIG_IGN);  // a peer that went away is an error value, not the end
    // The default context's loop: the one GTK and its clipboard use.
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    const guint interrupt = g_unix_signal_add(SIGINT, stopLoop, loop);
    const guint terminate = g_unix_signal_add(SIGTERM, stopLoop, loop);
    ready();
    bool stop;
    {
        std::lock_guard lock(loopMutex);
        runningLoop = loop;
        stop = std::exchange(quitEarly, false);
    }
    if (!stop) g_main_loop_run(loop);
    {
        std::lock_guard lock(loopMutex);
        runningLoop = nullptr;
    }
    g_source_remove(interrupt);
    g_source_remove(terminate);
    g_main_loop_unref(loop);
}

void quit() {
    std::lock_guard lock(loopMutex);
    if (runningLoop)
        g_main_loop_quit(runningLoop);
    else
        quitEarly = true;
}

}  // namespace shell
