// What the window tests do to an X display that xdotool cannot, as a window manager or a person
// would:
//   x_display close <window id>   asks the window to close, as its title bar's close button does
//   x_display shot <file.png>     saves the whole screen as a PNG
//   x_display top                 prints the id of the topmost mapped window
//   x_display windows             prints "<id> window|popup <width>x<height>" for each mapped
//                                 top-level window titled "Pralune Vezed", popups undecorated
//   x_display cover               maps a window over the whole screen, prints its id and stays
//                                 until it is ended
// Exit status 0 on success, else 1 with the reason.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

int fail(const char* reason) {
    std::fprintf(stderr, "x_display: %s\n", reason);
    return 1;
}

int close(Display* display, Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    if (!XSendEvent(display, window, False, NoEventMask, &event)) return fail("not sent");
    XSync(display, False);
    return 0;
}

int shot(Display* display, const char* file) {
    const Window root = DefaultRootWindow(display);
    XWindowAttributes size;
    XGetWindowAttributes(display, root, &size);
    XImage* image = XGetImage(display, root, 0, 0, size.width, size.height, AllPlanes, ZPixmap);
    if (!image) return fail("the screen could not be read");
    GdkPixbuf* picture = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, size.width, size.height);
    guchar* pixels = gdk_pixbuf_get_pixels(picture);
    const int stride = gdk_pixbuf_get_rowstride(picture);
    for (int y = 0; y < size.height; ++y)
        for (int x = 0; x < size.width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            guchar* p = pixels + y * stride + x * 3;
            p[0] = (pixel & image->red_mask) >> 16;
            p[1] = (pixel & image->green_mask) >> 8;
            p[2] = pixel & image->blue_mask;
        }
    XDestroyImage(image);
    const bool saved = gdk_pixbuf_save(picture, file, "png", nullptr, nullptr);
    g_object_unref(picture);
    return saved ? 0 : fail("the picture could not be saved");
}

// Calls `each` with every mapped top-level window and its attributes, bottom first: without a
// window manager they are the root's own children.
template <class Each>
bool eachMapped(Display* display, Each each) {
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        return false;
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, children[i], &attributes) &&
            attributes.map_state == IsViewable)
            each(children[i], attributes);
    }
    if (children) XFree(children);
    return true;
}

int top(Display* display) {
    Window found = 0;
    eachMapped(display, [&](Window w, const XWindowAttributes&) { found = w; });
    std::printf("%lu\n", found);
    return found ? 0 : fail("no mapped window");
}

int windows(Display* display) {
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    const Atom name = XInternAtom(display, "_NET_WM_NAME", False);
    eachMapped(display, [&](Window w, const XWindowAttributes& a) {
        Atom type;
        int format;
        unsigned long length, rest;
        unsigned char* title = nullptr;
        if (XGetWindowProperty(display, w, name, 0, 64, False, utf8, &type, &format, &length, &rest,
                               &title) == Success &&
            title && std::string_view(reinterpret_cast<char*>(title), length) == "Pralune Vezed")
            std::printf("%lu %s %dx%d\n", w, a.override_redirect ? "popup" : "window", a.width,
                        a.height);
        if (title) XFree(title);
    });
    return 0;
}

int cover(Display* display) {
    const Window root = DefaultRootWindow(display);
    XWindowAttributes size;
    XGetWindowAttributes(display, root, &size);
    const Window window = XCreateSimpleWindow(display, root, 0, 0, size.width, size.height, 0, 0,
                                              WhitePixel(display, DefaultScreen(display)));
    XMapRaised(display, window);
    XSync(display, False);
    std::printf("%lu\n", window);
    std::fflush(stdout);
    for (;;) pause();
}

}  // namespace

// A window may go away while it is looked at: it is then skipped, not the end of the tool.
int ignoreError(Display*, XErrorEvent*) {
    return 0;
}

// A display server busy drawing a page on a loaded machine may turn a connection away for a moment;
// a person's tool would simply try again.
Display* openDisplay() {
    for (int attempt = 0; attempt < 40; ++attempt) {
        if (Display* display = XOpenDisplay(nullptr)) return display;
        usleep(50'000);
    }
    return nullptr;
}

int main(int argc, char** argv) {
    const std::string_view command = argc > 1 ? argv[1] : "";
    Display* display = openDisplay();
    if (!display) return fail("no display");
    XSetErrorHandler(ignoreError);
    int status = 2;
    if (command == "close" && argc == 3)
        status = close(display, Window(std::strtoul(argv[2], nullptr, 0)));
    else if (command == "shot" && argc == 3)
        status = shot(display, argv[2]);
    else if (command == "top" && argc == 2)
        status = top(display);
    else if (command == "windows" && argc == 2)
        status = windows(display);
    else if (command == "cover" && argc == 2)
        status = cover(display);
    else
        std::fprintf(stderr,
                     "usage: x_display close <window> | shot <file.png> | top | windows | cover\n");
    XCloseDisplay(display);
    return status;
}
