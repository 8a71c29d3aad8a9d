/*
 * Checks ids against the fixed lists of rules.h by linear search and works out an option's price
 * and limit.
 */
#include "store/rules.h"

#include <algorithm>

namespace store {

bool isLanguage(std::string_view id) {
    return std::ranges::find(languageIds, id) != std::end(languageIds);
}

bool isTheme(std::string_view id) {
    return std::ranges::find(themeIds, id) != std::end(themeIds);
}

bool isFont(std::string_view id) {
    return std::ranges::find(fontIds, id) != std::end(fontIds);
}

std::int64_t optionPrice(const Item& item, const Option& option) {
    return option.price >= 1 ? option.price : item.price;
}

std::int64_t optionMax(const Option& option) {
    // Variant 0 or unset stock gives no limit; stock 0 or less gives -1.
    if (option.variant == 0 || !option.stock) return 0;
    return *option.stock >= 1 ? *option.stock : -1;
}

}  // namespace store
