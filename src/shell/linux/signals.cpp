/*
 * Ends the headless process without signal handlers: SIGINT and SIGTERM are blocked in the
 * starting thread and then in every thread it starts, and waitForStop takes them synchronously
 * with sigwait. SIGPIPE is ignored.
 */
#include <csignal>

#include "shell/platform.h"

namespace shell {

namespace {

sigset_t stopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

}  // namespace

void blockStopSignals() {
    std::signal(SIGPIPE, SIG_IGN);
    const sigset_t set = stopSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);  // inherited by every thread started later
}

void waitForStop() {
    const sigset_t set = stopSignals();
    int signal = 0;
    sigwait(&set, &signal);
}

}  // namespace shell
