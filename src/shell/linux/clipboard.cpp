// GTK is used on the main loop's thread only (shell::run), while the clipboard is read from the
// API's worker threads: a reader posts its request to the loop and waits for the answer. Headless,
// GTK is started on the loop on first use; with a window it is up already.
#include <gtk/gtk.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "shell/clipboard.h"
#include "shell/linux/toolkit.h"
#include "util/text.h"

namespace shell {

namespace {

// Callers want a token or an account address, never a document.
constexpr std::size_t maxCodePoints = 4096;
constexpr auto answerTime = std::chrono::seconds(2);

// Shared by the reader and the loop: a reader that gave up must not take it with it.
struct Request {
    std::mutex mu;
    std::condition_variable answered;
    bool done = false;
    std::string text;

    void answer(const char* copied) {
        std::lock_guard lock(mu);
        if (copied) text = util::clip(copied, maxCodePoints);
        done = true;
        answered.notify_all();
    }
};
using RequestRef = std::shared_ptr<Request>;

void receiveText(GtkClipboard*, const gchar* text, gpointer data) {
    std::unique_ptr<RequestRef> request(static_cast<RequestRef*>(data));
    (*request)->answer(text);
}

gboolean askClipboard(gpointer data) {
    if (!toolkitUp()) {
        std::unique_ptr<RequestRef> request(static_cast<RequestRef*>(data));
        (*request)->answer(nullptr);
        return G_SOURCE_REMOVE;
    }
    gtk_clipboard_request_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), receiveText, data);
    return G_SOURCE_REMOVE;
}

}  // namespace

std::string readClipboard() {
    if (!displaySet()) return "";
    auto request = std::make_shared<Request>();
    // An idle source of the default context runs on the loop's thread.
    g_idle_add(askClipboard, new RequestRef(request));
    std::unique_lock lock(request->mu);
    if (!request->answered.wait_for(lock, answerTime, [&] { return request->done; })) return "";
    return request->text;
}

}  // namespace shell
