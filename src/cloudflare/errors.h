#pragma once
// What can go wrong when talking to the merchant's Cloudflare account, and the one sentence the
// merchant reads for it.
#include <string>
#include <string_view>
#include <variant>

#include "util/http_client.h"

namespace cloudflare {

// Host of the Cloudflare dashboard: named in messages and found in the addresses merchants copy.
inline constexpr std::string_view dashboardHost = "dash.cloudflare.com";
// Pages projects without a subdomain of their own are served under this domain.
inline constexpr std::string_view pagesDomain = "pages.dev";

// An answer Cloudflare refused, or one that is not its envelope.
struct CfError {
    int status = 0;
    int code = 0;
    std::string msg;
    // Seconds the answer's Retry-After asks for (a rate limit's 429); 0 when it names none.
    int retryAfter = 0;
};

// The token works but shows no account; the merchant is asked for the account id.
struct NoAccount {};

// Pages took a deployment but could not build it; reason is what its build log says.
struct DeployFailed {
    std::string stage;
    std::string reason;
};

// Any failure of a client operation: a refusal, no answer at all, a deployment that failed, or a
// plain error whose text is either technical or already a sentence for the merchant.
using Error = std::variant<CfError, util::http::Error, std::string, NoAccount, DeployFailed>;

inline const Error errNoAccount = NoAccount{};

// "Cloudflare 403/10000: ..." for refusals; the log's form of every error.
std::string errorText(const Error& e);
bool isAuthErr(const Error& e);
bool isNoAccount(const Error& e);
std::string cfReason(const Error& e);

}  // namespace cloudflare
