#pragma once
// The view model of a storefront page: everything the page template reads, computed from a store
// for one page kind, one language, one root path and one mode (published or preview).
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "store/variants.h"
#include "storefront/catalog.h"

namespace storefront {

// A picture as pages show it: its widest variant, every variant for the browser to choose from,
// the narrowest for small places, and the size that reserves its room before it arrives.
struct ImageView {
    std::string src;  // empty without a picture
    std::string srcset;
    std::string smallest;
    int width = 0;
    int height = 0;
};

struct CardView {
    std::string id, name, category;
    ImageView image;
    std::string url;
    std::string cur;
    std::int64_t price = 0, maxPrice = 0;
    std::int64_t oldPrice = 0;  // 0 when not shown
    int discount = 0;           // whole percent, 0 when none
    bool soldOut = false;
    bool many = false;     // more than one option
    std::string quickOpt;  // the only option's id when the card can add to the cart directly
};

struct OptView {
    std::string id, label;
    std::int64_t price = 0;
    std::int64_t max = 0;
};

struct LangLink {
    std::string code, href;
    std::string abs;  // empty when unknown or in the preview
    bool on = false;
};

struct WilayaOpt {
    int code = 0;
    std::string name;
};

struct PageView {
    // The localised store; shared by every page of one language.
    std::shared_ptr<const store::Site> site;
    const store::PictureSet* pictures = nullptr;  // the caller's, for the length of the rendering
    const Theme* theme = nullptr;
    std::string base;
    bool preview = false;
    std::string
        address;       // published, without a closing slash; empty when unknown or in the preview
    std::string page;  // "home", "item", "cart" or "notfound"
    std::string title, desc, ogImage, canonURL;
    util::json::Value productData;  // a product page's, for search engines; null elsewhere
    std::vector<std::string> cats;
    std::shared_ptr<const std::vector<CardView>> cards;
    const store::Item* item = nullptr;  // the product page's item, inside *site
    CardView card;
    std::vector<OptView> opts;
    ImageView logo, cover;
    std::vector<ImageView> images;
    std::vector<CardView> related;
    std::vector<WilayaOpt> wilayas;
    util::json::Value catalog;
    std::int64_t fee = 0;
    int year = 0;
    std::string whatsappTo, waText, assetV, lang, dir, root;
    std::vector<LangLink> langs;
    std::string fontQuery, fontCSS;
    std::map<std::string, std::string> jsText;
};

// The program version without its dots, then the theme key as stored: "210classic".
std::string assetVersion(std::string_view theme);

// The picture of that name; empty when the store has no such readable picture.
ImageView imageView(const store::PictureSet& pictures, std::string_view root,
                    std::string_view name);

// The item's first picture that the set knows.
ImageView firstImage(const store::PictureSet& pictures, std::string_view root,
                     const store::Item& item);

CardView card(const store::Site& site, const store::Item& item, const store::PictureSet& pictures,
              std::string_view base, std::string_view root);
// The fields common to every page, from a localised store.
PageView view(std::shared_ptr<const store::Site> site, const store::PictureSet& pictures,
              std::string_view root, std::string_view lang, bool preview);
// The language switcher, canonical address and absolute sharing picture; `path` is the page's
// path below its base.
void absolute(PageView& v, std::string_view path);

// Each adds its page's own fields to a common view, then the absolute addresses.
void homePage(PageView& v);
// The item is looked up by id in the localised store; `fallback` stands in when it is not there.
void itemPage(PageView& v, const store::Item& fallback);
void cartPage(PageView& v);
// The page for addresses the store does not have: its design, its way home in every language.
void notFoundPage(PageView& v);

// The full computation for one page: language resolved, store localised, common view.
PageView pageView(const store::Site& site, const store::PictureSet& pictures, std::string_view root,
                  std::string_view lang, bool preview);

}  // namespace storefront
