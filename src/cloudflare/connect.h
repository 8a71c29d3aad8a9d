#pragma once
// Tying the program to the merchant's Cloudflare account: a token typed or copied, and the account
// id when the token does not reveal it.
#include <string>
#include <string_view>

#include "core/api.h"
#include "core/app.h"

namespace cloudflare {

// The account id inside a copied dashboard address, else the trimmed, lower-cased text.
std::string parseAccount(std::string_view text);

// Verifies the token, finds or makes the orders database and stores the connection. Answers
// {accountId, accountName}.
core::api::Result<util::json::Value> connectCloudflare(core::App& app, std::string_view token,
                                                       std::string_view account);

// POST /api/keys/cloudflare: connects, or disconnects with an empty token.
void handleKeys(core::App& app, const core::api::Request& request, core::api::Reply& reply);
// POST /api/keys/cloudflare/clipboard: one look at the clipboard while the merchant copies a
// token, then the address of a dashboard page.
void handleClipboard(core::App& app, const core::api::Request& request, core::api::Reply& reply);

}  // namespace cloudflare
