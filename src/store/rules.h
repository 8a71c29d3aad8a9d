#pragma once
// The rules every layer holds a store to: the languages, themes and fonts a store may name, the
// provinces it may deliver to, and what an option costs and how many of it are left. The
// storefront's catalogue describes each of these ids; it may add none of its own.
#include <cstdint>
#include <string_view>

#include "store/model.h"

namespace store {

// In catalogue order: the first theme stands in for one a store names but the program lacks.
inline constexpr std::string_view languageIds[] = {"ar", "fr", "en"};
inline constexpr std::string_view themeIds[] = {"classic", "noir", "market", "soft", "minimal"};
inline constexpr std::string_view fontIds[] = {
    "cairo",    "tajawal", "almarai", "changa",     "elmessiri", "plex",
    "notokufi", "readex",  "rubik",   "alexandria", "lemonada",  "amiri",
};
// Algerian provinces by official code, 1 to 69.
inline constexpr int provinceCount = 69;

bool isLanguage(std::string_view id);
bool isTheme(std::string_view id);
bool isFont(std::string_view id);

// The option's own price when set, else the item's.
std::int64_t optionPrice(const Item& item, const Option& option);
// The option's limit wherever it is used: 0 no limit, n > 0 that many left, -1 sold out.
std::int64_t optionMax(const Option& option);

}  // namespace store
