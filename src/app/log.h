#pragma once
// The process log: one file in the data folder, emptied at every start. Lines are plain English,
// prefixed with the local date and time. Keys and tokens never go into it.
#include <fmt/format.h>

#include <filesystem>
#include <string_view>

namespace app {

// Creates the data folder, opens the log emptied and writes the first line. Without a log file
// every later line is dropped.
void startLog(const std::filesystem::path& dataDir, const std::filesystem::path& executable);
std::filesystem::path logPath(const std::filesystem::path& dataDir);

void logLine(std::string_view message);

template <class... Args>
void logf(fmt::format_string<Args...> format, Args&&... args) {
    logLine(fmt::format(format, std::forward<Args>(args)...));
}

}  // namespace app
