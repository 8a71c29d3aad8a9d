// One copy per data folder: an advisory lock on a file in it, which also holds the running copy's
// process id, and a socket beside it on which that copy takes requests from later ones.
#include <fcntl.h>
#include <gio/gio.h>
#include <gio/gunixsocketaddress.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include "shell/instance.h"
#include "shell/main_loop.h"
#include "shell/window.h"
#include "util/files.h"

namespace shell {

namespace {

using namespace std::chrono_literals;

constexpr auto answerTime = 3s;  // a copy that needs longer to take a request is stuck
constexpr auto quitTime = 5s;    // for a copy that was asked to quit to let go of its claim

std::filesystem::path lockPath(const std::filesystem::path& dataDir) {
    return dataDir / "instance.lock";
}

std::filesystem::path socketPath(const std::filesystem::path& dataDir) {
    return dataDir / "instance.sock";
}

// True when no process holds the claim on dataDir.
bool claimFree(const std::filesystem::path& dataDir) {
    const int fd = ::open(lockPath(dataDir).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return true;
    const bool free = ::flock(fd, LOCK_SH | LOCK_NB) == 0;
    ::close(fd);  // also lets go of the probe's own lock
    return free;
}

bool waitForFreeClaim(const std::filesystem::path& dataDir, std::chrono::milliseconds time) {
    const auto end = std::chrono::steady_clock::now() + time;
    while (!claimFree(dataDir)) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(100ms);
    }
    return true;
}

pid_t holder(const std::filesystem::path& dataDir) {
    const auto text = util::readFile(lockPath(dataDir));
    if (!text || !*text) return 0;
    pid_t pid = 0;
    const auto& digits = **text;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
    return error == std::errc() && pid > 1 ? pid : 0;
}

// Sends one request to the copy running on dataDir; true when it answered that it took it.
bool request(const std::filesystem::path& dataDir, std::string_view what) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = socketPath(dataDir).string();
    if (path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const timeval limit{std::chrono::seconds(answerTime).count(), 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    const std::string line = std::string(what) + "\n";
    char answer[3] = {};
    const bool answered =
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        ::send(fd, line.data(), line.size(), MSG_NOSIGNAL) == ssize_t(line.size()) &&
        ::recv(fd, answer, sizeof answer, MSG_WAITALL) == 3 &&
        std::string_view(answer, 3) == "ok\n";
    ::close(fd);
    return answered;
}

// Runs on the main loop: one short request per connection, from a copy of the same user.
gboolean takeRequest(GSocketService*, GSocketConnection* connection, GObject*, gpointer) {
    GSocket* socket = g_socket_connection_get_socket(connection);
    g_socket_set_timeout(socket, std::chrono::seconds(answerTime).count());
    char line[16];
    const gssize got = g_socket_receive(socket, line, sizeof line, nullptr, nullptr);
    const std::string_view what(line, got > 0 ? std::size_t(got) : 0);
    const bool raise = what == "raise\n", quit = what == "quit\n";
    if (raise || quit) g_socket_send(socket, "ok\n", 3, nullptr, nullptr);
    if (raise) raiseWindow();
    if (quit) shell::quit();
    return TRUE;
}

}  // namespace

bool claimSingleInstance(const std::filesystem::path& dataDir) {
    std::error_code ec;
    std::filesystem::create_directories(dataDir, ec);
    // The descriptor stays open, and so the lock held, until the process ends.
    const int fd = ::open(lockPath(dataDir).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return true;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        // Whoever must end this copy when it stops answering finds it by this number.
        const std::string pid = std::to_string(::getpid());
        if (::ftruncate(fd, 0) == 0) [[maybe_unused]]
            auto written = ::pwrite(fd, pid.data(), pid.size(), 0);
        return true;
    }
    const bool heldElsewhere = errno == EWOULDBLOCK;
    ::close(fd);
    return !heldElsewhere;
}

void answerOtherCopies(const std::filesystem::path& dataDir) {
    // This copy holds the claim: a socket file left here is a dead copy's.
    const std::string path = socketPath(dataDir).string();
    ::unlink(path.c_str());
    GSocketAddress* address = g_unix_socket_address_new(path.c_str());
    GSocketService* service = g_socket_service_new();
    // Kept for the life of the process, as the claim is.
    if (g_socket_listener_add_address(G_SOCKET_LISTENER(service), address, G_SOCKET_TYPE_STREAM,
                                      G_SOCKET_PROTOCOL_DEFAULT, nullptr, nullptr, nullptr)) {
        ::chmod(path.c_str(), 0600);
        g_signal_connect(service, "incoming", G_CALLBACK(takeRequest), nullptr);
        g_socket_service_start(service);
    } else {
        g_object_unref(service);
    }
    g_object_unref(address);
}

bool showRunningInstance(const std::filesystem::path& dataDir) {
    return request(dataDir, "raise");
}

bool endRunningInstance(const std::filesystem::path& dataDir) {
    if (claimFree(dataDir)) return true;
    if (request(dataDir, "quit") && waitForFreeClaim(dataDir, quitTime)) return true;
    // It did not answer, or answered and stayed: it is stuck, and only its own process is ended.
    const pid_t pid = holder(dataDir);
    if (pid && pid != ::getpid() && !claimFree(dataDir)) ::kill(pid, SIGKILL);
    return waitForFreeClaim(dataDir, 2s);
}

}  // namespace shell
