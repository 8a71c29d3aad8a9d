#pragma once
// Waiting between requests of one flow without outliving its context.
#include <expected>

#include "util/http_client.h"

namespace cloudflare {

// Sleeps for `wait`, and fails as a request would when the context's deadline comes first or the
// context is cancelled meanwhile.
std::expected<void, util::http::Error> pause(const util::http::Context& context,
                                             util::http::Clock::duration wait);

}  // namespace cloudflare
