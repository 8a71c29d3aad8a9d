// The window: a GTK window holding a WebKitGTK view of the admin page, on the main loop. It stays
// hidden while the page loads and shows itself when the page says it is ready, or after 20 seconds.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#include "shell/browser.h"
#include "shell/dialogs.h"
#include "shell/linux/toolkit.h"
#include "shell/main_loop.h"
#include "shell/splash.h"
#include "shell/window.h"

namespace shell {

namespace {

// Seconds from the start of loading after which the window shows even if the page never calls
// appReady.
constexpr guint revealSeconds = 20;

// The page's two calls, defined before its own script runs.
constexpr const char* bindings = R"(
window.openExternal = (address) =>
  window.webkit.messageHandlers.openExternal.postMessage(String(address));
window.appReady = () => window.webkit.messageHandlers.appReady.postMessage(null);
)";

// One per opened window. It is allocated in openWindow and deleted only in destroyed.
struct Window {
    WindowSetup setup;
    std::string origin;  // "http://127.0.0.1:<port>", the only place the view may go
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    bool revealed = false;
    guint revealTimer = 0;
};

// Set by openWindow and cleared by destroyed. raiseWindow does nothing while it is null.
Window* current = nullptr;  // the main loop's thread only

std::string originOf(const std::string& address) {
    const auto path = address.find('/', std::string_view("http://").size());
    return address.substr(0, path);
}

bool ours(const Window& w, std::string_view address) {
    return address.starts_with(w.origin) &&
           (address.size() == w.origin.size() || address[w.origin.size()] == '/');
}

// Runs once only. The default size is set before maximising, so it is the size the window returns
// to when unmaximised. The loading window closes at the same time.
void reveal(Window& w) {
    if (w.revealed) return;
    w.revealed = true;
    gtk_window_set_default_size(GTK_WINDOW(w.window), uiScale(1180), uiScale(820));
    gtk_window_set_position(GTK_WINDOW(w.window), GTK_WIN_POS_CENTER);
    gtk_window_maximize(GTK_WINDOW(w.window));
    gtk_widget_show_all(w.window);
    gtk_window_present(GTK_WINDOW(w.window));
    closeSplash();
}

// The id is cleared first because the source ends by returning G_SOURCE_REMOVE, and destroyed must
// not remove it a second time.
gboolean revealLate(gpointer data) {
    auto& w = *static_cast<Window*>(data);
    w.revealTimer = 0;
    reveal(w);
    return G_SOURCE_REMOVE;
}

void appReady(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer data) {
    reveal(*static_cast<Window*>(data));
}

// Anything that is not a string is dropped. Strings shorter than 8 characters are never passed on.
void openExternal(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_string(value)) return;
    gchar* address = jsc_value_to_string(value);
    const std::string_view text(address);
    if (text.size() >= 8) openInBrowser(text);  // which opens only https:// addresses
    g_free(address);
}

// The view stays on the program's own pages; a link elsewhere opens in the merchant's browser.
gboolean decidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                      gpointer data) {
    // Responses are left to WebKit's default handling; returning FALSE means no decision is made
    // here.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string_view address = uri ? uri : "";
    // Only a plain navigation within the origin loads in the view. New-window requests and every
    // other address are handed to the browser and ignored here.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        ours(*static_cast<Window*>(data), address))
        return FALSE;
    openInBrowser(address);
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

void tellViewFailed(const Window& w) {
    ask("تعذّر فتح نافذة البرنامج.\nأرسل لنا هذا الملف لنحلّ المشكلة:\n" + w.setup.log.string(),
        Buttons::ok);
}

// Once the page has shown, a crashed web process is reloaded. Before that, the merchant is told
// where the log is, and destroying the window ends the loop through destroyed.
void viewEnded(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer data) {
    auto& w = *static_cast<Window*>(data);
    if (w.revealed) {
        webkit_web_view_reload(view);  // the merchant goes on where the page restarts
        return;
    }
    tellViewFailed(w);
    gtk_widget_destroy(w.window);
}

// Returning FALSE lets the window close; TRUE keeps it open. A missing busy callback never blocks
// closing.
gboolean closing(GtkWidget*, GdkEvent*, gpointer data) {
    const auto& w = *static_cast<Window*>(data);
    if (!w.setup.busy || !w.setup.busy()) return FALSE;
    const bool close =
        ask("ما زال هناك منتج قيد التحويل.\nلا تقلق: لن يضيع، سيكمل عند فتح البرنامج مرة "
            "أخرى.\n\nهل تريد الإغلاق؟",
            Buttons::yesNo);
    return close ? FALSE : TRUE;
}

// Every path that destroys the window ends here: the pending reveal timer is removed, the Window
// is freed, current is cleared and the main loop is asked to quit.
void destroyed(GtkWidget*, gpointer data) {
    auto* w = static_cast<Window*>(data);
    if (w->revealTimer) g_source_remove(w->revealTimer);
    delete w;
    current = nullptr;
    quit();
}

// Data, cache and cookies each get their own place under storage. The references taken on the
// context and the content manager are released once they have been handed to the view.
WebKitWebView* newView(Window& w) {
    const auto data = (w.setup.storage / "data").string();
    const auto cache = (w.setup.storage / "cache").string();
    WebKitWebsiteDataManager* storage = webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(storage);
    g_object_unref(storage);
    const auto cookies = (w.setup.storage / "cookies.sqlite").string();
    webkit_cookie_manager_set_persistent_storage(webkit_web_context_get_cookie_manager(context),
                                                 cookies.c_str(),
                                                 WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // The signal names after "::" match the handler names registered below and used by the
    // bindings script.
    g_signal_connect(content, "script-message-received::appReady", G_CALLBACK(appReady), &w);
    g_signal_connect(content, "script-message-received::openExternal", G_CALLBACK(openExternal),
                     &w);
    webkit_user_content_manager_register_script_message_handler(content, "appReady");
    webkit_user_content_manager_register_script_message_handler(content, "openExternal");
    // Patterns know no ports; the view never leaves the program's origin anyway.
    const gchar* const allowList[] = {"http://127.0.0.1/*", nullptr};
    // Injected into the top frame at document start, so window.appReady and window.openExternal
    // exist before any of the page's own scripts run.
    WebKitUserScript* script =
        webkit_user_script_new(bindings, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowList, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);

    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                              "user-content-manager", content, nullptr));
    g_object_unref(context);
    g_object_unref(content);
    if (!view) return nullptr;
    // Turns on WebKit's developer extras for this view.
    webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(view), TRUE);
    g_signal_connect(view, "decide-policy", G_CALLBACK(decidePolicy), &w);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(viewEnded), &w);
    return view;
}

}  // namespace

// The Window, its signal handlers and current are all set up before the view is made, so the
// failure path can destroy the window and let destroyed free w and quit.
void openWindow(const WindowSetup& setup) {
    startSplash("جارٍ فتح البرنامج...");
    auto* w = new Window{setup, originOf(setup.address)};
    w->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(w->window), "Pralune Vezed");
    gtk_window_set_icon_name(GTK_WINDOW(w->window), "pralune-vezed");
    GdkGeometry smallest{};
    smallest.min_width = uiScale(760);
    smallest.min_height = uiScale(600);
    gtk_window_set_geometry_hints(GTK_WINDOW(w->window), nullptr, &smallest, GDK_HINT_MIN_SIZE);
    g_signal_connect(w->window, "delete-event", G_CALLBACK(closing), w);
    g_signal_connect(w->window, "destroy", G_CALLBACK(destroyed), w);
    current = w;

    w->view = newView(*w);
    if (!w->view) {
        tellViewFailed(*w);
        gtk_widget_destroy(w->window);
        return;
    }
    gtk_container_add(GTK_CONTAINER(w->window), GTK_WIDGET(w->view));
    // Realised but not shown: the page loads and runs while the window is out of sight.
    gtk_widget_realize(w->window);
    gtk_widget_show(GTK_WIDGET(w->view));
    // The id is kept so that destroyed can cancel the timer if the window goes away first.
    w->revealTimer = g_timeout_add_seconds(revealSeconds, revealLate, w);
    webkit_web_view_load_uri(w->view, setup.address.c_str());
}

// reveal comes first, so a window that is still hidden shows itself. Deiconifying restores a
// minimised one.
void raiseWindow() {
    if (!current) return;
    reveal(*current);
    gtk_window_deiconify(GTK_WINDOW(current->window));
    gtk_window_present(GTK_WINDOW(current->window));
}

}  // namespace shell
