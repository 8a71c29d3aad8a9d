#pragma once
// Whole-file reading and crash-safe replacement.
#include <cstdio>
#include <expected>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace util {

// The whole file; nullopt when it does not exist; any other failure, a file longer than maxBytes
// included, is an error.
std::expected<std::optional<std::string>, std::string> readFile(
    const std::filesystem::path& path,
    std::size_t maxBytes = std::numeric_limits<std::size_t>::max());

// Replaces path in one step: writes path + ".tmp" (mode 0600), flushes it to the disk, renames
// it over path and flushes the folder, so a crash or power cut leaves either the old or the new
// file whole, never an empty or half-written one. On failure the old file is untouched.
std::expected<void, std::string> replaceFile(const std::filesystem::path& path,
                                             std::string_view data);

// The file created, or emptied, for reading and writing (the process log); nullptr when it cannot
// be opened. Paths are opened here because their form differs between systems.
std::FILE* openEmptied(const std::filesystem::path& path);

}  // namespace util
