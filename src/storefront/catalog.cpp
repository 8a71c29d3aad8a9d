#include "storefront/catalog.h"

#include <algorithm>

namespace storefront {

namespace {

constexpr Theme themeTable[] = {
    {"classic",
     "كلاسيكي",
     "أبيض وأخضر هادئ، يناسب كل أنواع المتاجر",
     "Cairo:wght@400;600;800",
     {"#ffffff", "#0f766e", "#f59e0b"}},
    {"noir",
     "فاخر",
     "أسود وذهبي للعطور والساعات والإكسسوارات",
     "El+Messiri:wght@400;600;700&family=Cairo:wght@400;600",
     {"#0c0c0c", "#c9a45c", "#f4efe6"}},
    {"market",
     "عروض",
     "ألوان قوية للتخفيضات والمتاجر الكبيرة",
     "Changa:wght@400;600;800",
     {"#fff7ed", "#ea580c", "#1d4ed8"}},
    {"soft",
     "ناعم",
     "وردي هادئ للتجميل والملابس النسائية والأطفال",
     "Tajawal:wght@400;500;700;800",
     {"#fdf2f4", "#be4b6b", "#f3d9c7"}},
    {"minimal",
     "بسيط",
     "أبيض وأسود بصور كبيرة للملابس والديكور",
     "Almarai:wght@400;700;800",
     {"#ffffff", "#111111", "#e5e5e5"}},
};

constexpr StoreFont fontTable[] = {
    {"cairo", "Cairo", "Cairo", "Cairo:wght@400;600;800"},
    {"tajawal", "Tajawal", "Tajawal", "Tajawal:wght@400;500;700;800"},
    {"almarai", "Almarai", "Almarai", "Almarai:wght@400;700;800"},
    {"changa", "Changa", "Changa", "Changa:wght@400;600;800"},
    {"elmessiri", "El Messiri", "El Messiri", "El+Messiri:wght@400;600;700"},
    {"plex", "IBM Plex Sans Arabic", "IBM Plex Sans Arabic",
     "IBM+Plex+Sans+Arabic:wght@400;600;700"},
    {"notokufi", "Noto Kufi Arabic", "Noto Kufi Arabic", "Noto+Kufi+Arabic:wght@400;600;800"},
    {"readex", "Readex Pro", "Readex Pro", "Readex+Pro:wght@400;600;700"},
    {"rubik", "Rubik", "Rubik", "Rubik:wght@400;600;800"},
    {"alexandria", "Alexandria", "Alexandria", "Alexandria:wght@400;600;800"},
    {"lemonada", "Lemonada", "Lemonada", "Lemonada:wght@400;600;700"},
    {"amiri", "Amiri (خط نسخ)", "Amiri", "Amiri:wght@400;700"},
};

constexpr Language languageTable[] = {{"ar", "العربية"}, {"fr", "Français"}, {"en", "English"}};

template <class T>
const T* findByID(std::span<const T> table, std::string_view id) {
    auto it = std::ranges::find(table, id, &T::id);
    return it == table.end() ? nullptr : &*it;
}

}  // namespace

std::span<const Theme> themes() {
    return themeTable;
}
std::span<const StoreFont> fonts() {
    return fontTable;
}
std::span<const Language> languages() {
    return languageTable;
}

const Theme* findTheme(std::string_view id) {
    return findByID(themes(), id);
}
const StoreFont* findFont(std::string_view id) {
    return findByID(fonts(), id);
}
const Language* findLanguage(std::string_view code) {
    return findByID(languages(), code);
}

}  // namespace storefront
