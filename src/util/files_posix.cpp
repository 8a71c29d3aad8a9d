/*
 * Implements the file helpers with POSIX descriptors. A scoped owner closes each descriptor on
 * every return path. Reads grow a string chunk by chunk under a byte cap. Replacement writes,
 * syncs and renames a sibling temporary file, then syncs its folder. Interrupted calls are retried
 * rather than reported.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "util/files.h"

namespace util {

namespace {

// Reads errno, so it must be called straight after the failing call, before anything else can
// change errno.
std::string failure(std::string_view what, const std::filesystem::path& path) {
    return std::string(what) + " " + path.string() + ": " + std::strerror(errno);
}

class Fd {
  public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { close(); }
    int get() const { return fd_; }
    bool ok() const { return fd_ >= 0; }
    // Closes at most once: the descriptor becomes -1, so the destructor does nothing afterwards.
    // The result of close is returned so that replaceFile can report a failed close.
    int close() {
        const int r = fd_ >= 0 ? ::close(fd_) : 0;
        fd_ = -1;
        return r;
    }

  private:
    int fd_;
};

bool writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        // write may take only part of the buffer, so the loop advances past what was taken. A zero
        // return counts as failure, so the loop cannot spin.
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

std::expected<std::optional<std::string>, std::string> readFile(const std::filesystem::path& path,
                                                                std::size_t maxBytes) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.ok()) {
        if (errno == ENOENT) return std::optional<std::string>{};
        return std::unexpected(failure("open", path));
    }
    std::string data;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::unexpected(failure("read", path));
        if (n == 0) break;
        // Written as a subtraction from maxBytes so that the default, the largest size_t, cannot
        // overflow. data never exceeds maxBytes, so the subtraction stays non-negative. With
        // maxBytes 100 and 90 bytes read, a chunk of 11 is refused.
        if (static_cast<std::size_t>(n) > maxBytes - data.size())
            return std::unexpected(path.string() + ": longer than " + std::to_string(maxBytes) +
                                   " bytes");
        data.append(buffer, static_cast<std::size_t>(n));
    }
    return std::optional<std::string>(std::move(data));
}

std::expected<void, std::string> replaceFile(const std::filesystem::path& path,
                                             std::string_view data) {
    const std::filesystem::path tmp = path.string() + ".tmp";
    Fd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!fd.ok()) return std::unexpected(failure("open", tmp));
    if (!writeAll(fd.get(), data)) return std::unexpected(failure("write", tmp));
    if (::fsync(fd.get()) != 0) return std::unexpected(failure("sync", tmp));
    if (fd.close() != 0) return std::unexpected(failure("close", tmp));
    if (::rename(tmp.c_str(), path.c_str()) != 0) return std::unexpected(failure("rename", tmp));
    // The rename is durable only once the folder itself reaches the disk.
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.ok()) ::fsync(dir.get());
    return {};
}

std::FILE* openEmptied(const std::filesystem::path& path) {
    return std::fopen(path.c_str(), "w+");
}

}  // namespace util
