/*
 * Keeps one process-wide log file behind logMutex: startLog opens it emptied, and each logLine
 * appends a timestamped line. While logFile is null, lines are dropped.
 */
#include "app/log.h"

#include <cstdio>
#include <ctime>
#include <mutex>
#include <system_error>

#include "util/clock.h"
#include "util/files.h"
#include "util/version.h"

namespace app {

namespace {

std::mutex logMutex;
std::FILE* logFile = nullptr;

std::string timestamp() {
    const std::tm local = util::localTime(std::time(nullptr));
    char text[32];
    // With a four-digit year the format gives 19 characters, well within the 32-byte buffer.
    std::strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S", &local);
    return text;
}

}  // namespace

std::filesystem::path logPath(const std::filesystem::path& dataDir) {
    return dataDir / "pralunepages.log";
}

void startLog(const std::filesystem::path& dataDir, const std::filesystem::path& executable) {
    std::error_code ec;
    std::filesystem::create_directories(dataDir, ec);
    std::filesystem::permissions(dataDir, std::filesystem::perms::owner_all, ec);
    {
        std::lock_guard lock(logMutex);
        logFile = util::openEmptied(logPath(dataDir));
    }
    logf("Pralune Vezed {} started from {}", util::version, executable.string());
}

void logLine(std::string_view message) {
    std::lock_guard lock(logMutex);
    if (!logFile) return;
    const std::string line = fmt::format("{} {}\n", timestamp(), message);
    std::fwrite(line.data(), 1, line.size(), logFile);
    // Flushed at every line so it reaches the file even when the program ends through
    // std::quick_exit.
    std::fflush(logFile);
}

}  // namespace app
