#pragma once
// Everything that differs between operating systems, behind one small interface.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace shell {

// Folder of every stored file, the log and the pictures.
std::filesystem::path dataDir();
// The user's documents folder; exported files go into a folder inside it.
std::filesystem::path documentsDir();
// Full path of the running executable; empty when it cannot be found.
std::filesystem::path executablePath();

// Marks this copy as the one running on dataDir for the rest of the process. False when another
// copy already holds it; true also when the mark cannot be made at all (start-up goes on
// unguarded).
bool claimSingleInstance(const std::filesystem::path& dataDir);

// Seals a secret so that only this user on this machine can open it again.
std::expected<std::string, std::string> protect(std::string_view plain);
std::expected<std::string, std::string> unprotect(std::string_view sealed);

}  // namespace shell

namespace shell {

// Headless serving: blockStopSignals() before any thread starts, then waitForStop() returns once
// the process is asked to end (SIGINT or SIGTERM).
void blockStopSignals();
void waitForStop();

}  // namespace shell

namespace shell {

// The clipboard's text; empty when there is none or no display.
std::string readClipboard();

}  // namespace shell
