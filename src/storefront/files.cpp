#include "storefront/files.h"

#include <optional>

#include "storefront/render.h"
#include "storefront/seo.h"

namespace storefront {

// Pages applies every block whose pattern matches, in file order, and joins the values of a header
// set twice; so the pictures and assets first detach the pages' value ("!") and then set their own.
const std::string_view cacheRules =
    "/*\n"
    "  Cache-Control: public, max-age=0, must-revalidate\n"
    "/images/*\n"
    "  ! Cache-Control\n"
    "  Cache-Control: public, max-age=31536000, immutable\n"
    "/assets/*\n"
    "  ! Cache-Control\n"
    "  Cache-Control: public, max-age=31536000, immutable\n";

std::expected<std::vector<File>, std::string> storeFiles(store::Site& site,
                                                         const store::PictureSet& pictures) {
    site.langs = store::normLangs(site.langs);
    std::vector<File> files;
    std::vector<MappedPage> mapped;
    std::string error;
    auto addPage = [&](const PageView& common, const std::string& path, auto&& fill) {
        if (!error.empty()) return;
        PageView v = common;
        fill(v);
        auto html = execute(v);
        if (!html) {
            error = html.error();
            return;
        }
        if (!v.canonURL.empty()) mapped.push_back({v.canonURL, v.langs});
        files.push_back({v.base + path, std::move(*html)});
    };
    std::optional<PageView> primary;  // the first language's, which the 404 page takes too
    for (const auto& lang : site.langs) {
        // The localised store and its cards are shared by every page of the language.
        const PageView common = pageView(site, pictures, "/", lang, false);
        if (!primary) primary = common;
        addPage(common, "index.html", homePage);
        addPage(common, "cart/index.html", cartPage);
        for (const store::Item* item : store::visibleItems(site))
            addPage(common, "p/" + item->id + "/index.html",
                    [item](PageView& v) { itemPage(v, *item); });
    }
    // The hosting answers every address the store does not have with this page, status 404.
    addPage(*primary, "404.html", notFoundPage);
    if (!error.empty()) return std::unexpected(error);
    if (!primary->address.empty()) {
        files.push_back({"/robots.txt", robotsTxt(primary->address)});
        files.push_back({"/sitemap.xml", sitemapXML(mapped)});
    }
    const std::string assets = "/assets/store-" + assetVersion(site.theme);
    files.push_back({assets + ".css", storeCSS(site.theme)});
    files.push_back({assets + ".js", std::string(storeScript())});
    return files;
}

}  // namespace storefront
