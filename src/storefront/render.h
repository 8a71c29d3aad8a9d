#pragma once
// Storefront pages rendered from the page template, and the store style sheet.
#include <expected>
#include <string>
#include <string_view>

#include "storefront/view.h"

namespace storefront {

using Rendered = std::expected<std::string, std::string>;

// Parses the program's page template once for every language; the error says why it cannot be
// used. Start-up calls it first, so that such a template stops the program at once.
std::expected<void, std::string> prepareTemplates();
// Why a page template file of named pieces could not be used, if it could not.
std::expected<void, std::string> checkTemplates(std::string_view file);

// Runs the template `page` of the view's language (Arabic when there is none) with the view.
Rendered execute(const PageView& v);

// Pictures not in `pictures` are shown as no picture.
Rendered renderHome(const store::Site& site, const store::PictureSet& pictures,
                    std::string_view root, std::string_view lang, bool preview);
Rendered renderItem(const store::Site& site, const store::PictureSet& pictures,
                    const store::Item& item, std::string_view root, std::string_view lang,
                    bool preview);
Rendered renderCart(const store::Site& site, const store::PictureSet& pictures,
                    std::string_view root, std::string_view lang, bool preview);

// The base sheet, a line feed, then the theme's sheet when there is one.
std::string storeCSS(std::string_view themeID);
// The store script as shoppers get it: without indentation and comment lines.
std::string_view storeScript();

}  // namespace storefront
