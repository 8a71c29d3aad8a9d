/*
 * Builds what search engines read besides the pages themselves: a site map with per-language
 * alternates for each address, a robots file that points to that map, and the schema.org Product
 * object embedded in product pages.
 */
#include "storefront/seo.h"

#include "storefront/catalog.h"

namespace storefront {

std::string sitemapXML(const std::vector<MappedPage>& pages) {
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\" "
        "xmlns:xhtml=\"http://www.w3.org/1999/xhtml\">\n";
    for (const auto& page : pages) {
        xml += "<url><loc>" + escapeHTML(page.address) + "</loc>";
        for (const auto& l : page.languages)
            xml += "<xhtml:link rel=\"alternate\" hreflang=\"" + escapeHTML(l.code) + "\" href=\"" +
                   escapeHTML(l.abs) + "\"/>";
        xml += "</url>\n";
    }
    return xml + "</urlset>\n";
}

std::string robotsTxt(std::string_view address) {
    return "User-agent: *\nAllow: /\nSitemap: " + std::string(address) + "/sitemap.xml\n";
}

util::json::Value productData(const PageView& v) {
    // Null in preview, where view() leaves the address empty, and on pages without an item.
    if (v.address.empty() || !v.item) return nullptr;
    util::json::Value images = util::json::Value::array();
    // Picture sources are root-relative, so the store's address is put in front to make them
    // absolute.
    for (const auto& image : v.images) images.push_back(v.address + image.src);
    // A single price gives an Offer with price. A range gives an AggregateOffer with lowPrice,
    // highPrice and offerCount set to the number of options; for example, a range of 1200 to 1500
    // gives lowPrice 1200 and highPrice 1500.
    util::json::Value offer = {
        {"@type", v.card.price == v.card.maxPrice ? "Offer" : "AggregateOffer"},
        {"url", v.canonURL},
        // Every store sells in Algerian dinars; the currency field is only its label.
        {"priceCurrency", "DZD"},
        {"availability",
         v.card.soldOut ? "https://schema.org/OutOfStock" : "https://schema.org/InStock"},
    };
    if (v.card.price == v.card.maxPrice) {
        offer["price"] = v.card.price;
    } else {
        offer["lowPrice"] = v.card.price;
        offer["highPrice"] = v.card.maxPrice;
        offer["offerCount"] = v.opts.size();
    }
    util::json::Value product = {{"@context", "https://schema.org"},
                                 {"@type", "Product"},
                                 {"name", v.item->name},
                                 {"sku", v.item->id}};
    // Image and description are left out when empty rather than sent empty.
    if (!images.empty()) product["image"] = std::move(images);
    if (!v.desc.empty()) product["description"] = v.desc;
    product["offers"] = std::move(offer);
    return product;
}

}  // namespace storefront
