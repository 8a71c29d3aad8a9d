#pragma once
// The program's window: the admin page in a native window with a web view, on the main loop.
#include <filesystem>
#include <functional>
#include <string>

namespace shell {

// True when a display can be opened; without one the program runs headless. The main loop's
// thread only, before or inside run().
bool displayAvailable();

struct WindowSetup {
    std::string address;            // the admin page, session token included
    std::filesystem::path storage;  // the web view's local storage, cookies and cache
    std::filesystem::path log;      // named to the merchant when the view cannot be created
    std::function<bool()> busy;     // true while closing would cut work short
};

// Opens the window, hidden until the page calls appReady() or 20 seconds have passed; closing it
// ends the main loop. Runs on the main loop's thread (from run()'s `ready`). When the view cannot
// be created it tells the merchant where the log is and ends the loop.
void openWindow(const WindowSetup& setup);
// Brings the window to the front, restored and focused; nothing when there is none. The main
// loop's thread only.
void raiseWindow();

}  // namespace shell
