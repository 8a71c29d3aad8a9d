#pragma once
// The program installed for this user: the executable in ~/.local/lib/pralune-vezed, an entry in
// the applications menu (which is also the uninstall entry, with an "Uninstall" action), the icon
// in the hicolor theme and a launcher on the desktop.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace shell {

// Where the installed executable lives; empty when the home folder is not known.
std::filesystem::path installedExe();
// True when the running executable is the installed one.
bool runningInstalled();

// Writes `content` as an executable at `exe` in one step, creating its folder.
std::expected<void, std::string> placeExecutable(const std::filesystem::path& exe,
                                                 std::string_view content);
// The icon, and the launcher on the desktop when the user has a desktop folder, starting `exe`.
std::expected<void, std::string> makeShortcuts(const std::filesystem::path& exe);
// The applications menu entry starting `exe`; it names this version and the executable.
std::expected<void, std::string> registerUninstall(const std::filesystem::path& exe);
// Removes the launcher, the entry and the icon; what is not there is skipped.
void removeShortcuts();

// Starts `exe` with `argument` (none when empty) and does not wait for it.
std::expected<void, std::string> startProgram(const std::filesystem::path& exe,
                                              std::string_view argument = {});

}  // namespace shell
