#pragma once
// Account ids as merchants copy them: alone, or inside the address of a dashboard page.
#include <string>
#include <string_view>

namespace cloudflare {

// The account id inside a copied dashboard address, else the trimmed, lower-cased text.
std::string parseAccount(std::string_view text);

}  // namespace cloudflare
