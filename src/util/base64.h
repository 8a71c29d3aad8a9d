#pragma once
// Standard Base64 with padding.
#include <optional>
#include <string>
#include <string_view>

namespace util::base64 {

std::string encode(std::string_view bytes);
// Strict: standard alphabet, padding required, no other characters; nullopt otherwise.
std::optional<std::string> decode(std::string_view text);

}  // namespace util::base64
