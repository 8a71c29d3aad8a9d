/*
 * Byte-level checks for the shapes of names, tokens and ids, all ASCII-only: any byte outside the
 * listed ranges, UTF-8 included, fails a match.
 */
#include "util/patterns.h"

#include <algorithm>

namespace util {

namespace {

bool isLowerAlnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isLowerHex(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'f');
}
bool isTokenChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isDigit(c) || c == '_' || c == '-';
}

template <class Pred>
bool all(std::string_view s, Pred pred) {
    return std::ranges::all_of(s, pred);
}

}  // namespace

bool isImageName(std::string_view s) {
    const auto dot = s.find('.');
    // find gives the first dot, so exactly ten name characters precede it; the extension is
    // everything after, so "abcdefghij.jpg.png" fails.
    if (dot != 10 || !all(s.substr(0, 10), isLowerAlnum)) return false;
    const auto ext = s.substr(11);
    return ext == "jpg" || ext == "png" || ext == "webp";
}

bool isProjectName(std::string_view s) {
    return s.size() >= 2 && s.size() <= 58 && isLowerAlnum(s.front()) && isLowerAlnum(s.back()) &&
           all(s, [](char c) { return isLowerAlnum(c) || c == '-'; });
}

bool isCloudflareToken(std::string_view s) {
    return s.size() >= 40 && s.size() <= 120 && all(s, isTokenChar);
}

bool isCloudflareAccount(std::string_view s) {
    return s.size() == 32 && all(s, isLowerHex);
}

bool isTelegramToken(std::string_view s) {
    const auto colon = s.find(':');
    // No colon or an empty digit part fails; since the secret may not hold a colon, only one colon
    // is allowed.
    if (colon == 0 || colon == std::string_view::npos) return false;
    const auto secret = s.substr(colon + 1);
    return all(s.substr(0, colon), isDigit) && secret.size() >= 20 && all(secret, isTokenChar);
}

bool isSha256Hex(std::string_view s) {
    return s.size() == 64 && all(s, isLowerHex);
}

// Every other byte is dropped, so "+1 (555) 010" becomes "+1555010".
std::string phoneChars(std::string_view s) {
    std::string kept;
    for (char c : s)
        if (isDigit(c) || c == '+') kept += c;
    return kept;
}

}  // namespace util
