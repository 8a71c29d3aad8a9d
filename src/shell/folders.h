#pragma once
// Where the program's files are on this computer.
#include <filesystem>

namespace shell {

// Folder of every stored file, the log and the pictures.
std::filesystem::path dataDir();
// The user's documents folder; exported files go into a folder inside it.
std::filesystem::path documentsDir();
// Full path of the running executable; empty when it cannot be found.
std::filesystem::path executablePath();

}  // namespace shell
