#pragma once
// The storefront's fixed vocabulary: themes, fonts and languages.
#include <array>
#include <span>
#include <string_view>

namespace storefront {

struct Theme {
    std::string_view id;
    std::string_view name;
    std::string_view desc;
    std::string_view font;  // web-font family query used when the store has no font of its own
    std::array<std::string_view, 3> colors;
};

struct StoreFont {
    std::string_view id;
    std::string_view name;
    std::string_view family;
    std::string_view query;
};

struct Language {
    std::string_view id;  // the language code
    std::string_view name;
};

// In catalogue order; the first theme stands in for an unknown one.
std::span<const Theme> themes();
std::span<const StoreFont> fonts();
std::span<const Language> languages();

const Theme* findTheme(std::string_view id);
const StoreFont* findFont(std::string_view id);
const Language* findLanguage(std::string_view code);

}  // namespace storefront
