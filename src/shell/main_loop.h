#pragma once
// The program's main loop, on the process's first thread. Headless it waits for the process to be
// asked to end; with a window it will run the window's events. The platform's user-interface
// toolkit lives on this loop and is used from nowhere else.
#include <functional>

namespace shell {

// Runs the loop on the calling thread until quit() or a request to end the process (SIGINT or
// SIGTERM). `ready` runs first, once such requests are listened for.
void run(const std::function<void()>& ready);
// Ends run(); from any thread, also before run() has begun.
void quit();

}  // namespace shell
