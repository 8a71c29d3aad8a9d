/*
 * Finds the program's folders from the environment, GLib's XDG lookups and /proc.
 */
#include <glib.h>

#include <cstdlib>
#include <string>
#include <system_error>

#include "shell/folders.h"

namespace shell {

namespace {

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

}  // namespace

std::filesystem::path dataDir() {
    // APPDATA, when set and non-empty, takes precedence over the XDG data folder.
    if (auto appdata = env("APPDATA"); !appdata.empty())
        return std::filesystem::path(appdata) / "PraluneVezed";
    return std::filesystem::path(g_get_user_data_dir()) / "PraluneVezed";
}

std::filesystem::path documentsDir() {
    if (const char* docs = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS); docs && *docs)
        return docs;
    return std::filesystem::path(g_get_home_dir()) / "Documents";
}

std::filesystem::path executablePath() {
    std::error_code ec;
    // On any error reading the link, an empty path is returned.
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : path;
}

}  // namespace shell
