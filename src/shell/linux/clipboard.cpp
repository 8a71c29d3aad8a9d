// GTK may be used from one thread only, while the clipboard is read from the API's worker threads.
// So one thread of our own opens the display, runs GTK's main loop and answers the readers. GTK
// stays on the display it first opened, or failed to open, for the rest of the process.
// The window will bring GTK onto the main thread; this thread then goes.
#include <gtk/gtk.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "shell/platform.h"
#include "util/text.h"

namespace shell {

namespace {

// Callers want a token or an account address, never a document.
constexpr std::size_t maxCodePoints = 4096;
constexpr auto answerTime = std::chrono::seconds(2);

bool displaySet() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value && *value) return true;
    }
    return false;
}

void runGtk(std::promise<bool> started) {
    gtk_disable_setlocale();  // the locale is the whole process's, not GTK's to change
    if (!gtk_init_check(nullptr, nullptr)) {
        started.set_value(false);
        return;
    }
    started.set_value(true);
    g_main_loop_run(g_main_loop_new(nullptr, FALSE));
}

// True once GTK runs on a display; the first caller starts it.
std::shared_future<bool> gtkStarted() {
    static std::shared_future<bool> started;
    static std::once_flag once;
    std::call_once(once, [] {
        std::promise<bool> promise;
        started = promise.get_future().share();
        std::thread(runGtk, std::move(promise)).detach();
    });
    return started;
}

// Shared by the reader and GTK's callback: a reader that gave up must not take it with it.
struct Request {
    std::mutex mu;
    std::condition_variable answered;
    bool done = false;
    std::string text;
};
using RequestRef = std::shared_ptr<Request>;

void receiveText(GtkClipboard*, const gchar* text, gpointer data) {
    std::unique_ptr<RequestRef> request(static_cast<RequestRef*>(data));
    std::lock_guard lock((*request)->mu);
    if (text) (*request)->text = util::clip(text, maxCodePoints);
    (*request)->done = true;
    (*request)->answered.notify_all();
}

gboolean askClipboard(gpointer data) {
    gtk_clipboard_request_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), receiveText, data);
    return G_SOURCE_REMOVE;
}

}  // namespace

std::string readClipboard() {
    if (!displaySet()) return "";
    const auto deadline = std::chrono::steady_clock::now() + answerTime;
    const auto started = gtkStarted();
    if (started.wait_until(deadline) != std::future_status::ready || !started.get()) return "";

    auto request = std::make_shared<Request>();
    // An idle source always runs on GTK's thread, whoever owns the loop at this moment.
    g_idle_add(askClipboard, new RequestRef(request));
    std::unique_lock lock(request->mu);
    if (!request->answered.wait_until(lock, deadline, [&] { return request->done; })) return "";
    return request->text;
}

}  // namespace shell
