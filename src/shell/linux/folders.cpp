#include <fcntl.h>
#include <glib.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "shell/platform.h"

namespace shell {

namespace {

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

}  // namespace

std::filesystem::path dataDir() {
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
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : path;
}

bool claimSingleInstance(const std::filesystem::path& dataDir) {
    std::error_code ec;
    std::filesystem::create_directories(dataDir, ec);
    // The descriptor stays open, and so the lock held, until the process ends.
    const int fd = ::open((dataDir / "instance.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return true;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    const bool heldElsewhere = errno == EWOULDBLOCK;
    ::close(fd);
    return !heldElsewhere;
}

}  // namespace shell
