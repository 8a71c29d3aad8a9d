/*
 * Pulls an account id out of pasted text: the first 32 characters after a dashboard-host prefix
 * that pass isCloudflareAccount, else the whole text trimmed and lower-cased.
 */
#include "cloudflare/accounts.h"

#include "cloudflare/errors.h"
#include "util/patterns.h"
#include "util/text.h"

namespace cloudflare {

std::string parseAccount(std::string_view text) {
    std::string lowered = util::asciiLower(util::trim(text));
    const std::string prefix = std::string(dashboardHost) + "/";
    for (auto at = lowered.find(prefix); at != std::string::npos;
         at = lowered.find(prefix, at + 1)) {
        const std::string_view id = std::string_view(lowered).substr(at + prefix.size(), 32);
        if (util::isCloudflareAccount(id)) return std::string(id);
    }
    return lowered;
}

}  // namespace cloudflare
