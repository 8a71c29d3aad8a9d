#pragma once
#include <string>

#include "util/http_client.h"

namespace cloudflare {

// What one flow needs to talk to the merchant's account, copied out of the state so that the
// network work runs without the state's lock.
struct Cloudflare {
    std::string base;
    std::string token;
    std::string account;
    // Shared by every flow; each request is bounded by its own time limit and the flow's context.
    util::http::Client* client = &util::http::sharedClient();
};

}  // namespace cloudflare
