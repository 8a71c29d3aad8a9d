#pragma once
// What search engines read of a published store besides its pages: the site map, the robots file
// and the product data of each product page.
#include <string>
#include <string_view>
#include <vector>

#include "storefront/view.h"
#include "util/json.h"

namespace storefront {

// One page of the site map: its address and the same page in the store's other languages.
struct MappedPage {
    std::string address;
    std::vector<LangLink> languages;
};

std::string sitemapXML(const std::vector<MappedPage>& pages);
// `address` is the store's published address without a closing slash.
std::string robotsTxt(std::string_view address);
// Schema.org Product of a product page; null when the store's address is unknown or in the preview.
util::json::Value productData(const PageView& v);

}  // namespace storefront
