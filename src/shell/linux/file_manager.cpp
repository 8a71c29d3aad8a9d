// The freedesktop file manager interface over the session bus (GIO's D-Bus API), which every
// common file manager offers, and the folder opened with the default application where none
// answers. Nothing here goes through a shell.
#include <gio/gio.h>

#include <system_error>

#include "shell/file_manager.h"

namespace shell {

namespace {

// A running file manager answers at once; one the bus has to start takes a moment.
constexpr int answerTimeMs = 5000;

// Asks the file manager to show the item through method (ShowItems selects a file in its folder,
// ShowFolders opens a folder). A connection of its own, closed when done, so that nothing stays
// tied to a bus that may end before the program does.
std::expected<void, std::string> askFileManager(const char* method, const char* uri) {
    g_autoptr(GError) error = nullptr;
    g_autofree gchar* address =
        g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (address == nullptr) return std::unexpected(std::string(error->message));
    g_autoptr(GDBusConnection) bus = g_dbus_connection_new_for_address_sync(
        address,
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (bus == nullptr) return std::unexpected(std::string(error->message));
    const gchar* uris[] = {uri, nullptr};
    g_autoptr(GVariant) answer = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
        "org.freedesktop.FileManager1", method, g_variant_new("(^ass)", uris, ""), nullptr,
        G_DBUS_CALL_FLAGS_NONE, answerTimeMs, nullptr, &error);
    if (answer == nullptr) return std::unexpected(std::string(error->message));
    return {};
}

std::expected<void, std::string> openWithDefaultApplication(GFile* folder) {
    g_autofree gchar* uri = g_file_get_uri(folder);
    g_autoptr(GError) error = nullptr;
    if (!g_app_info_launch_default_for_uri(uri, nullptr, &error))
        return std::unexpected(std::string(error->message));
    return {};
}

}  // namespace

std::expected<void, std::string> openPath(const std::filesystem::path& path) {
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (!std::filesystem::exists(status))
        return std::unexpected(path.string() + ": " +
                               (ec ? ec.message() : std::string("not found")));
    const bool folder = std::filesystem::is_directory(status);
    g_autoptr(GFile) item = g_file_new_for_path(path.c_str());
    g_autofree gchar* uri = g_file_get_uri(item);
    auto shown = askFileManager(folder ? "ShowFolders" : "ShowItems", uri);
    if (shown) return {};
    g_autoptr(GFile) container = folder ? G_FILE(g_object_ref(item)) : g_file_get_parent(item);
    auto opened = openWithDefaultApplication(container);
    if (!opened)
        return std::unexpected("file manager: " + shown.error() +
                               "; default application: " + opened.error());
    return {};
}

}  // namespace shell
