#pragma once
#include <filesystem>

namespace shell {

// Marks this copy as the one running on dataDir for the rest of the process. False when another
// copy already holds it; true also when the mark cannot be made at all (start-up goes on
// unguarded).
bool claimSingleInstance(const std::filesystem::path& dataDir);

}  // namespace shell
