#pragma once
#include <expected>
#include <string>
#include <string_view>

namespace shell {

// Seals a secret so that only this user on this machine can open it again.
std::expected<std::string, std::string> protect(std::string_view plain);
std::expected<std::string, std::string> unprotect(std::string_view sealed);
// Destroys the sealing key, wherever it is kept: what it sealed can no longer be opened.
void forgetSealingKey();

}  // namespace shell
