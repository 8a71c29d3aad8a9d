#pragma once
// Installing the program for this user the first time it runs from elsewhere, and removing it.
#include <filesystem>

namespace app {

// Puts the running executable in the installed place when it differs from what is there (after
// ending the copy running on dataDir), with its shortcuts and entry, and starts the installed copy.
// True when that copy started and this one must end; false when this one runs on where it is.
bool installAndRelaunch(const std::filesystem::path& dataDir);

// Asks, then removes the shortcuts and the entry, the data folder and the sealing key when the
// merchant wants, and the installed program.
void uninstall(const std::filesystem::path& dataDir);

}  // namespace app
