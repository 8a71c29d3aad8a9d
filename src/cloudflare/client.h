#pragma once
#include <string>

namespace cloudflare {

// What one flow needs to talk to the merchant's account, copied out of the state so that the
// network work runs without the state's lock.
struct Cloudflare {
    std::string base;
    std::string token;
    std::string account;
};

}  // namespace cloudflare
