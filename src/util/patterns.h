#pragma once
// The forms that identifiers and outside values must have, as small matchers.
#include <string>
#include <string_view>

namespace util {

// Ten of [a-z0-9], a dot and jpg, png or webp.
bool isImageName(std::string_view s);
// A Pages project name: 2 to 58 of [a-z0-9-], starting and ending with a letter or digit.
bool isProjectName(std::string_view s);
// 40 to 120 of [A-Za-z0-9_-].
bool isCloudflareToken(std::string_view s);
// 32 lowercase hexadecimal digits.
bool isCloudflareAccount(std::string_view s);
// Digits, a colon, then at least 20 of [A-Za-z0-9_-].
bool isTelegramToken(std::string_view s);
// 64 lowercase hexadecimal digits.
bool isSha256Hex(std::string_view s);
// Keeps only ASCII digits and "+".
std::string phoneChars(std::string_view s);

}  // namespace util
