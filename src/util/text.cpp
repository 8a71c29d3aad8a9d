/*
 * UTF-8 helpers built on nextCodePoint, which every other function here calls to step through text
 * one code point at a time. Invalid bytes come out as U+FFFD and are stepped over singly, so loops
 * always advance and counts treat each bad byte as a character.
 */
#include "util/text.h"

namespace util {

// Requires i < s.size(). Example: E2 80 A8 has extra 2, starts from E2 & 0x0F = 2, becomes 0x80,
// then 0x2028, and advances i by three.
char32_t nextCodePoint(std::string_view s, std::size_t& i) {
    auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char lead = at(i);
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    // Stray continuation bytes and lead bytes from F8 up give 0 extra bytes and so are invalid.
    const std::size_t extra = (lead >> 5) == 0x6    ? 1
                              : (lead >> 4) == 0xE  ? 2
                              : (lead >> 3) == 0x1E ? 3
                                                    : 0;
    auto invalid = [&] {
        ++i;
        return char32_t{0xFFFD};
    };
    // The lead needs extra bytes after it, so the bytes left from i must exceed extra.
    if (extra == 0 || s.size() - i <= extra) return invalid();
    char32_t c = lead & (0x3F >> extra);
    for (std::size_t k = 1; k <= extra; ++k) {
        if ((at(i + k) & 0xC0) != 0x80) return invalid();
        c = (c << 6) | (at(i + k) & 0x3F);
    }
    static constexpr char32_t smallest[] = {0, 0x80, 0x800, 0x10000};
    // Overlong forms fail the smallest check (C0 80 decodes to 0, below 0x80), as do values past
    // U+10FFFF and surrogates.
    if (c < smallest[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return invalid();
    i += extra + 1;
    return c;
}

bool isUnicodeSpace(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

std::size_t codePoints(std::string_view s) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size(); ++n) nextCodePoint(s, i);
    return n;
}

std::string_view clip(std::string_view s, std::size_t n) {
    std::size_t i = 0;
    for (std::size_t k = 0; k < n && i < s.size(); ++k) nextCodePoint(s, i);
    return s.substr(0, i);
}

std::string_view trim(std::string_view s) {
    std::size_t begin = 0;
    while (begin < s.size()) {
        std::size_t next = begin;
        if (!isUnicodeSpace(nextCodePoint(s, next))) break;
        begin = next;
    }
    std::size_t end = begin;
    // end moves past each non-space code point, so it finishes just after the last one; all-space
    // text leaves begin at the size and an empty result.
    for (std::size_t i = begin; i < s.size();)
        if (!isUnicodeSpace(nextCodePoint(s, i))) end = i;
    return s.substr(begin, end - begin);
}

std::string trimClip(std::string_view s, std::size_t n) {
    return std::string(clip(trim(s), n));
}

std::string asciiLower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Sizes are compared first, so unequal lengths cost no copies.
bool equalFoldASCII(std::string_view a, std::string_view b) {
    return a.size() == b.size() && asciiLower(a) == asciiLower(b);
}

std::string pathSegment(std::string_view s) {
    constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : s) {
        const bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                                (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (unreserved) {
            out += static_cast<char>(c);
        } else {
            // Every other byte becomes %XX in uppercase hex, so '.' becomes %2E.
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
    return out;
}

bool isPlainName(std::string_view s) {
    if (s.empty() || s == "." || s == "..") return false;
    for (std::size_t i = 0; i < s.size();) {
        const char32_t c = nextCodePoint(s, i);
        // Rejects C0 controls, DEL and C1 controls as well as both kinds of slash.
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == '/' || c == '\\') return false;
    }
    return true;
}

}  // namespace util
