#pragma once
#include <filesystem>

namespace shell {

// Marks this copy as the one running on dataDir for the rest of the process. False when another
// copy already holds it; true also when the mark cannot be made at all (start-up goes on
// unguarded).
bool claimSingleInstance(const std::filesystem::path& dataDir);

// Answers other copies started on the same data folder, over a socket in it, on the main loop:
// they may ask to raise the window or to quit. Called once, by the copy that holds the claim.
void answerOtherCopies(const std::filesystem::path& dataDir);
// Asks the copy running on dataDir to bring its window to the front. False when none answers.
bool showRunningInstance(const std::filesystem::path& dataDir);
// Asks the copy running on dataDir to end and waits for it to let go of its claim; a copy that does
// not answer within a few seconds is ended by its process id. True when no copy runs any more.
bool endRunningInstance(const std::filesystem::path& dataDir);

}  // namespace shell
