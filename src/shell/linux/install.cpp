// The freedesktop forms of an installed program: files under the user's own folders, written
// directly; nothing runs through a shell.
#include <gio/gio.h>
#include <glib.h>
#include <sys/stat.h>

#include <fmt/format.h>

#include <string>
#include <system_error>

#include "shell/folders.h"
#include "shell/install.h"
#include "util/embedded.h"
#include "util/files.h"
#include "util/version.h"

namespace shell {

namespace {

// The same file name serves both the menu entry and the desktop launcher.
constexpr std::string_view entryName = "pralune-vezed.desktop";

std::filesystem::path dataHome() {
    return g_get_user_data_dir();
}

std::filesystem::path entryPath() {
    return dataHome() / "applications" / entryName;
}

std::filesystem::path iconPath() {
    return dataHome() / "icons/hicolor/512x512/apps/pralune-vezed.png";
}

// The desktop folder, when the user has one; a missing one is not made.
std::filesystem::path launcherPath() {
    const char* desktop = g_get_user_special_dir(G_USER_DIRECTORY_DESKTOP);
    // A desktop folder equal to home means there is no separate desktop, so no launcher is written
    // into the home folder itself.
    if (!desktop || std::filesystem::path(desktop) == g_get_home_dir()) return {};
    std::error_code ec;
    if (!std::filesystem::is_directory(desktop, ec)) return {};
    return std::filesystem::path(desktop) / entryName;
}

// One argument of an Exec line: quoted, with the characters the format reserves escaped, then
// escaped once more as a string value of the file. False for a path no entry can hold.
std::expected<std::string, std::string> execArgument(const std::filesystem::path& path) {
    // Example: the path /a/My $d%x becomes "/a/My \$d%%x" here, and the second pass doubles each
    // backslash to give "/a/My \\$d%%x".
    std::string quoted = "\"";
    for (const char c : path.string()) {
        // Control characters, and DEL (0x7f), cannot be written on one entry line at all, so such
        // paths are refused.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return std::unexpected("a control character in " + path.string());
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        if (c == '%') quoted += '%';
        quoted += c;
    }
    quoted += '"';
    std::string value;
    for (const char c : quoted) {
        if (c == '\\') value += '\\';
        value += c;
    }
    return value;
}

std::expected<std::string, std::string> entry(const std::filesystem::path& exe) {
    auto program = execArgument(exe);
    if (!program) return std::unexpected(program.error());
    // {0} is the escaped executable, used both by the main Exec line and by the uninstall action
    // with --uninstall. {1} is its folder, the working directory. {2} records util::version.
    return fmt::format(R"([Desktop Entry]
Type=Application
Name=Pralune Vezed
Comment=Online stores from your computer
Comment[ar]=متاجرك على الإنترنت من جهازك
Exec={0}
Path={1}
Icon=pralune-vezed
Terminal=false
Categories=Office;
StartupWMClass=pralune-vezed
Actions=uninstall;
X-Pralune-Version={2}

[Desktop Action uninstall]
Name=Uninstall
Name[ar]=إزالة البرنامج
Exec={0} --uninstall
)",
                       *program, exe.parent_path().string(), util::version);
}

}  // namespace

std::filesystem::path installedExe() {
    const char* home = g_get_home_dir();
    if (!home || !*home) return {};
    // The install place is fixed under the home folder, not under dataDir, so APPDATA does not
    // move it.
    return std::filesystem::path(home) / ".local/lib/pralune-vezed/pralune-vezed";
}

bool runningInstalled() {
    const auto running = executablePath();
    const auto installed = installedExe();
    if (running.empty() || installed.empty()) return false;
    std::error_code ec;
    // equivalent compares the files themselves, so another path or a link to the installed file
    // counts. Any error, such as no installed file, gives false.
    return std::filesystem::equivalent(running, installed, ec);
}

std::expected<void, std::string> placeExecutable(const std::filesystem::path& exe,
                                                 std::string_view content) {
    std::error_code ec;
    // A failure to create the folder is not reported here; it surfaces when replaceFile fails.
    std::filesystem::create_directories(exe.parent_path(), ec);
    if (auto written = util::replaceFile(exe, content); !written) return written;
    // Without the execute bits the placed file could not be started.
    if (::chmod(exe.c_str(), 0755) != 0) return std::unexpected("cannot mark " + exe.string());
    return {};
}

std::expected<void, std::string> makeShortcuts(const std::filesystem::path& exe) {
    const auto icon = util::embeddedFile("src/ui/icon.png");
    if (!icon) return std::unexpected("no icon built in");
    std::error_code ec;
    std::filesystem::create_directories(iconPath().parent_path(), ec);
    // The icon is written before the launcher check, so it is installed even when there is no
    // desktop folder.
    if (auto written = util::replaceFile(iconPath(), *icon); !written) return written;
    ::chmod(iconPath().c_str(), 0644);

    const auto launcher = launcherPath();
    if (launcher.empty()) return {};
    auto text = entry(exe);
    if (!text) return std::unexpected(text.error());
    // A launcher on the desktop opens only when it may run: executable, and trusted where GIO
    // keeps that mark.
    if (auto written = placeExecutable(launcher, *text); !written) return written;
    GFile* file = g_file_new_for_path(launcher.c_str());
    // Errors from setting the attribute are ignored; the launcher is already placed either way.
    g_file_set_attribute_string(file, "metadata::trusted", "true", G_FILE_QUERY_INFO_NONE, nullptr,
                                nullptr);
    g_object_unref(file);
    return {};
}

std::expected<void, std::string> registerUninstall(const std::filesystem::path& exe) {
    auto text = entry(exe);
    if (!text) return std::unexpected(text.error());
    std::error_code ec;
    std::filesystem::create_directories(entryPath().parent_path(), ec);
    if (auto written = util::replaceFile(entryPath(), *text); !written) return written;
    ::chmod(entryPath().c_str(), 0644);
    return {};
}

void removeShortcuts() {
    // Errors go into ec and are ignored, so each removal is tried even when an earlier one fails.
    std::error_code ec;
    if (const auto launcher = launcherPath(); !launcher.empty())
        std::filesystem::remove(launcher, ec);
    std::filesystem::remove(entryPath(), ec);
    std::filesystem::remove(iconPath(), ec);
}

std::expected<void, std::string> startProgram(const std::filesystem::path& exe,
                                              std::string_view argument) {
    std::string program = exe.string(), given(argument);
    // The argument list ends at the first null, so an empty argument leaves the program as its
    // only entry.
    gchar* argv[] = {program.data(), given.empty() ? nullptr : given.data(), nullptr};
    // Without G_SPAWN_SEARCH_PATH, exe must be a real path; it is not looked up in PATH.
    const auto flags = G_SPAWN_STDIN_FROM_DEV_NULL;
    GError* error = nullptr;
    if (!g_spawn_async(nullptr, argv, nullptr, flags, nullptr, nullptr, nullptr, &error)) {
        std::string message = error->message;
        g_error_free(error);
        return std::unexpected(message);
    }
    return {};
}

}  // namespace shell
