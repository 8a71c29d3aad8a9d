#pragma once
// Showing a file or folder to the merchant in the system's file manager.
#include <expected>
#include <filesystem>
#include <string>

namespace shell {

// Opens the file manager on path: a file is shown selected in its folder, a folder is opened.
// Fails when path is not there or nothing could be started; does not wait for the window.
std::expected<void, std::string> openPath(const std::filesystem::path& path);

}  // namespace shell
