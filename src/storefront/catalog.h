#pragma once
// The storefront's fixed vocabulary (themes, fonts, languages, provinces, shopper texts) and the
// small text functions that every page is written with.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "store/model.h"
#include "store/rules.h"
#include "util/json.h"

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

// In the order of the store's rules (store/rules.h), which say which ids there are; the first theme
// stands in for an unknown one.
std::span<const Theme> themes();
std::span<const StoreFont> fonts();
std::span<const Language> languages();

const Theme* findTheme(std::string_view id);
const StoreFont* findFont(std::string_view id);

// The province's name as pages in `lang` write it; empty for a code outside 1 to 69.
std::string_view provinceName(int code, std::string_view lang);
// The Arabic name, as the order worker and Arabic pages use it.
std::string_view provinceArabic(int code);
std::string_view provinceLatin(int code);

// Every key of the shopper text table, in table order.
std::span<const std::string_view> stringKeys();
// The keys whose texts every page hands to the store script.
std::span<const std::string_view> jsTextKeys();
// The key's text in `lang`, else in Arabic, else empty.
std::string_view text(std::string_view lang, std::string_view key);
// The key's text with its one "%d" replaced by n.
std::string textf(std::string_view lang, std::string_view key, std::int64_t n);

// Whole units with thousands grouped by a plain space: 1234567 -> "1 234 567".
std::string fmtPrice(std::int64_t n);
// A merchant's plain-text description as escaped paragraphs and bullet lists.
std::string descriptionHTML(std::string_view text);
// Digits only, a leading 0 replaced by the country code 213.
std::string whatsappIntl(std::string_view number);
// Zero-padded to at least two digits.
std::string pad(std::int64_t n);
// Compact JSON that may stand inside a script element.
std::string json(const util::json::Value& v);

// Escapes text for HTML content and quoted attributes; NUL becomes U+FFFD.
std::string escapeHTML(std::string_view s);
// A merchant-typed address made safe for a link: http, https, mailto and tel pass, trimmed;
// anything else becomes "#", so that a "javascript:" address never runs.
std::string safeURL(std::string_view address);
// A URL query component: letters, digits and "-_.~" kept, space as "+", the rest as %XX.
std::string queryEscape(std::string_view s);

// The copy of a store with one language's texts applied; its language list comes normalised.
store::Site localized(const store::Site& site, std::string_view lang);

}  // namespace storefront
