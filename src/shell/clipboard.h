#pragma once
#include <string>

namespace shell {

// The clipboard's text, clipped to 4096 characters; empty when there is none, no display, or the
// main loop (run) does not answer within two seconds. Safe from any thread.
std::string readClipboard();

}  // namespace shell
