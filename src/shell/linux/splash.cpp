// The loading window: an undecorated GTK window drawn with cairo, repainted about thirty times a
// second while the main loop runs, so that its bar keeps moving while the page loads.
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "shell/linux/toolkit.h"
#include "shell/splash.h"
#include "util/embedded.h"

namespace shell {

namespace {

// State of the one loading window. paint reads text on every repaint. started anchors the bar's
// movement. timer is the id of the 33 ms repaint source, which closeSplash removes.
struct Splash {
    GtkWidget* window = nullptr;
    GdkPixbuf* icon = nullptr;  // none when the picture cannot be read
    std::string text;
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    guint timer = 0;
};

// Non-null exactly while a loading window shows. startSplash reuses it instead of opening a second
// window.
Splash* current = nullptr;  // the main loop's thread only

// Decodes the embedded PNG and scales it to a size-by-size square. It returns null when the file
// is missing or cannot be decoded. The loader is closed on both paths, and the caller owns the
// scaled pixbuf.
GdkPixbuf* loadIcon(int size) {
    const auto png = util::embeddedFile("src/ui/icon.png");
    if (!png) return nullptr;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    GdkPixbuf* icon = nullptr;
    if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png->data()), png->size(),
                                nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr))
        icon = gdk_pixbuf_scale_simple(gdk_pixbuf_loader_get_pixbuf(loader), size, size,
                                       GDK_INTERP_BILINEAR);
    else
        gdk_pixbuf_loader_close(loader, nullptr);
    g_object_unref(loader);
    return icon;
}

// Splits 0xRRGGBB into cairo's 0 to 1 components. For example, 0x0b3d31 gives 11/255, 61/255 and
// 49/255.
void setColour(cairo_t* cr, unsigned rgb) {
    cairo_set_source_rgb(cr, ((rgb >> 16) & 0xff) / 255.0, ((rgb >> 8) & 0xff) / 255.0,
                         (rgb & 0xff) / 255.0);
}

// One line centred across the width, its middle halfway between top and bottom.
void drawLine(cairo_t* cr, const std::string& text, const char* font, int width, int top,
              int bottom) {
    // Automatic direction lets Pango lay Arabic text out right to left. Centring example: width
    // 440 and a text 100 pixels wide put x at 170.
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* description = pango_font_description_from_string(font);
    pango_layout_set_font_description(layout, description);
    pango_font_description_free(description);
    pango_layout_set_text(layout, text.c_str(), -1);
    pango_layout_set_auto_dir(layout, TRUE);
    int w = 0, h = 0;
    pango_layout_get_pixel_size(layout, &w, &h);
    cairo_move_to(cr, (width - w) / 2.0, top + (bottom - top - h) / 2.0);
    pango_cairo_show_layout(cr, layout);
    g_object_unref(layout);
}

// Paints in this order: background, icon at the top, name, status line, track, then bar. Returning
// TRUE stops the default drawing.
gboolean paint(GtkWidget* widget, cairo_t* cr, gpointer data) {
    const auto& s = *static_cast<Splash*>(data);
    const int width = gtk_widget_get_allocated_width(widget);
    setColour(cr, 0x0b3d31);
    cairo_paint(cr);
    if (s.icon) {
        gdk_cairo_set_source_pixbuf(cr, s.icon, (width - gdk_pixbuf_get_width(s.icon)) / 2,
                                    uiScale(38));
        cairo_paint(cr);
    }
    setColour(cr, 0xffffff);
    const std::string nameFont = "Sans Bold " + std::to_string(uiScale(26)) + "px";
    drawLine(cr, "Pralune Vezed", nameFont.c_str(), width, uiScale(104), uiScale(150));
    setColour(cr, 0xdbe7e2);
    const std::string textFont = "Sans " + std::to_string(uiScale(15)) + "px";
    drawLine(cr, s.text, textFont.c_str(), width, uiScale(152), uiScale(186));

    // The bar slides along the track at one pixel every 4 ms, entering and leaving it gradually.
    const int left = uiScale(90), right = width - uiScale(90);
    const int top = uiScale(208), bottom = uiScale(212);
    setColour(cr, 0x1a5646);
    cairo_rectangle(cr, left, top, right - left, bottom - top);
    cairo_fill(cr);
    // The bar is 30% of the track, and x runs from left to right + bar before it wraps. Example: a
    // track of 260 gives a bar of 78 and a cycle of 338 steps (1352 ms). At step 0 the bar is
    // empty. At step 300 it spans left+222 to right, so it is 38 pixels wide.
    const int track = right - left, bar = track * 3 / 10;
    const auto steps = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - s.started)
                           .count() /
                       4;
    const int x = left + int(steps % (track + bar));
    const int from = std::max(left, x - bar), to = std::min(right, x);
    setColour(cr, 0xc9f26b);
    cairo_rectangle(cr, from, top, to - from, bottom - top);
    cairo_fill(cr);
    return TRUE;
}

// Asks GTK for a repaint and keeps the source alive. Only closeSplash stops it.
gboolean tick(gpointer data) {
    gtk_widget_queue_draw(static_cast<Splash*>(data)->window);
    return G_SOURCE_CONTINUE;
}

}  // namespace

// A second call only swaps the text and queues a repaint; the icon and the timer are kept.
void startSplash(std::string_view text) {
    if (current) {
        current->text = text;
        gtk_widget_queue_draw(current->window);
        return;
    }
    if (!toolkitUp()) return;
    auto* s = new Splash{.text = std::string(text)};
    s->icon = loadIcon(uiScale(56));
    // A popup window, which the window manager does not decorate.
    s->window = gtk_window_new(GTK_WINDOW_POPUP);
    gtk_window_set_title(GTK_WINDOW(s->window), "Pralune Vezed");
    gtk_window_set_default_size(GTK_WINDOW(s->window), uiScale(440), uiScale(270));
    gtk_window_set_position(GTK_WINDOW(s->window), GTK_WIN_POS_CENTER);
    gtk_widget_set_app_paintable(s->window, TRUE);
    g_signal_connect(s->window, "draw", G_CALLBACK(paint), s);
    s->timer = g_timeout_add(33, tick, s);
    gtk_widget_show(s->window);
    current = s;
    // Drawn now, before start-up goes on with the main loop not yet running.
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

// The timer is removed before the window is destroyed, so tick never queues a draw on a destroyed
// widget.
void closeSplash() {
    if (!current) return;
    g_source_remove(current->timer);
    gtk_widget_destroy(current->window);
    if (current->icon) g_object_unref(current->icon);
    delete current;
    current = nullptr;
}

}  // namespace shell
