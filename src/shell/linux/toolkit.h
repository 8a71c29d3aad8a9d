#pragma once
// GTK, started once on the main loop's thread.

namespace shell {

// True when the environment names a display to open.
bool displaySet();
// Starts GTK on the display the environment names, the first time it is called; true when that
// display could be opened. The main loop's thread only: GTK stays on the display it first opened,
// or failed to open, for the rest of the process.
bool toolkitUp();
// A length in pixels at 96 DPI at the scale of the primary screen (GDK's monitor scale). GTK up.
int uiScale(int length);

}  // namespace shell
