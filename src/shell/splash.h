#pragma once
// The loading window: the program's icon and name, one line of status and an endless progress bar,
// shown while the program installs itself or opens its window.
#include <string_view>

namespace shell {

// Shows the loading window with `text`, or only changes its text when it shows already. The main
// loop's thread only; nothing without a display.
void startSplash(std::string_view text);
// Closes the loading window; nothing when none shows. The main loop's thread only.
void closeSplash();

}  // namespace shell
