#pragma once
// UTF-8 text helpers. Lengths are counted in code points; invalid bytes count as one each.
#include <cstddef>
#include <string>
#include <string_view>

namespace util {

std::size_t codePoints(std::string_view s);
// The first n code points of s, never cutting a character in half.
std::string_view clip(std::string_view s, std::size_t n);
// Removes Unicode white space from both ends.
std::string_view trim(std::string_view s);
// Trims, then clips: how merchant input is brought within its limit.
std::string trimClip(std::string_view s, std::size_t n);
std::string asciiLower(std::string_view s);
bool equalFoldASCII(std::string_view a, std::string_view b);

// A name that can stand as one path element and means no other: not empty, not "." or "..", and
// without "/", "\\", NUL or any other control character.
bool isPlainName(std::string_view s);

// Escapes everything but letters, digits, "-" and "_", dots included, so that a value placed in a
// URL path stays one segment and can reach no other.
std::string pathSegment(std::string_view s);

// Decodes one code point at s[i], advancing i; invalid bytes yield U+FFFD and advance by one.
char32_t nextCodePoint(std::string_view s, std::size_t& i);
bool isUnicodeSpace(char32_t c);

}  // namespace util
