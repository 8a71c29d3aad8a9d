/*
 * Sleeps in naps of at most 100 ms, checking between naps whether the flow's context was
 * cancelled, and never sleeps past the context's deadline.
 */
#include "cloudflare/pause.h"

#include <algorithm>
#include <thread>

namespace cloudflare {

using util::http::Clock;
using Kind = util::http::Error::Kind;

std::expected<void, util::http::Error> pause(const util::http::Context& context,
                                             Clock::duration wait) {
    // Short naps, so that a cancel is noticed at once.
    constexpr Clock::duration nap = std::chrono::milliseconds(100);
    // With 2 s asked and 500 ms left before the deadline, it sleeps about 500 ms and then reports
    // the deadline below instead of success.
    const auto until = std::min(Clock::now() + wait, context.deadline());
    for (auto now = Clock::now(); now < until; now = Clock::now()) {
        if (context.cancelled())
            return std::unexpected(util::http::Error{Kind::cancelled, 0, "the wait was cancelled"});
        std::this_thread::sleep_for(std::min(until - now, nap));
    }
    if (Clock::now() >= context.deadline())
        return std::unexpected(
            util::http::Error{Kind::deadline, 0, "the deadline passed while waiting"});
    return {};
}

}  // namespace cloudflare
