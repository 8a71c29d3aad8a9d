/*
 * Builds PageView, the render-ready state of one storefront page. view() fills in what every page
 * shares, from a site copy. Then one of homePage, itemPage, cartPage or notFoundPage adds the
 * fields for that kind of page. All of these except notFoundPage call absolute() for language
 * links and absolute addresses, so they must run after view(). itemPage computes productData last,
 * because it reads the images, card, options, description and canonical address set before it.
 * pageView() picks the language and wraps a localized copy of the site in a shared pointer that
 * the view keeps alive.
 */
#include "storefront/view.h"

#include <algorithm>
#include <chrono>
#include <ctime>

#include "storefront/seo.h"
#include "util/clock.h"
#include "util/text.h"
#include "util/version.h"

namespace storefront {

namespace {

constexpr std::size_t maxDescription = 160;
constexpr std::size_t maxRelated = 4;

int localYear() {
    // tm_year counts from 1900.
    return util::localTime(std::time(nullptr)).tm_year + 1900;
}

// The description as one line for search engines and sharing: bullet dashes gone, white space
// collapsed, cut to 160 characters.
std::string summary(std::string_view description) {
    std::string flat;
    // Drops every "- " pair, hyphen and space together, wherever it occurs and not only at line
    // starts.
    for (std::size_t i = 0; i < description.size(); ++i) {
        if (description.substr(i, 2) == "- ") {
            ++i;
            continue;
        }
        flat += description[i];
    }
    std::string joined;
    // Then walks by code point, so that any run of Unicode spaces folds into one ASCII space.
    // Leading spaces are dropped, and a trailing space is removed afterwards.
    for (std::size_t i = 0; i < flat.size();) {
        std::size_t start = i;
        const char32_t c = util::nextCodePoint(flat, i);
        if (util::isUnicodeSpace(c)) {
            if (!joined.empty() && joined.back() != ' ') joined += ' ';
        } else {
            joined.append(flat, start, i - start);
        }
    }
    if (joined.ends_with(' ')) joined.pop_back();
    // Length is counted in code points: 160 pass unchanged, while 161 are cut to 160 with "…"
    // added.
    if (util::codePoints(joined) <= maxDescription) return joined;
    return std::string(util::clip(joined, maxDescription)) + "…";
}

// Two passes in grid order: same-category cards first, then the rest, skipping the item itself and
// stopping at four. With three other cards in the item's category and five elsewhere, the result
// is those three followed by the first of the others.
std::vector<CardView> relatedCards(const std::vector<CardView>& cards, const store::Item& item) {
    std::vector<CardView> related;
    for (bool sameCategory : {true, false})
        for (const auto& c : cards) {
            if (related.size() == maxRelated) return related;
            if (c.id != item.id && (c.category == item.category) == sameCategory)
                related.push_back(c);
        }
    return related;
}

// Keyed by item id and then option id, with each option's label, price and max. It reaches the
// cart page as CatalogJSON.
util::json::Value cartCatalog(const PageView& v) {
    util::json::Value items = util::json::Value::object();
    for (const store::Item* item : store::visibleItems(*v.site)) {
        util::json::Value options = util::json::Value::object();
        for (const auto& o : item->options)
            options[o.id] = {{"label", o.label},
                             {"price", store::optionPrice(*item, o)},
                             {"max", store::optionMax(o)}};
        items[item->id] = {{"name", item->name},
                           {"image", firstImage(*v.pictures, v.root, *item).smallest},
                           {"url", v.base + "p/" + item->id + "/"},
                           {"options", std::move(options)}};
    }
    return {{"items", std::move(items)}};
}

}  // namespace

// The program version with its dots removed, followed by the theme id. Since it is part of the
// asset file names, those names change whenever either one changes.
std::string assetVersion(std::string_view theme) {
    std::string v;
    for (char c : std::string_view(util::version))
        if (c != '.') v += c;
    return v + std::string(theme);
}

// Walks the widths in the order store::variantWidths gives them. The first width sets smallest,
// each one adds "src widthw" to srcset, and the last sets src and width. Height is scaled in 64
// bits from the original to that width and kept at least 1; a 1200×800 original ending at width
// 600 gives 400. A name not in `pictures` gives an empty ImageView.
ImageView imageView(const store::PictureSet& pictures, std::string_view root,
                    std::string_view name) {
    const auto found = pictures.find(name);
    if (found == pictures.end()) return {};
    const store::PictureInfo& info = found->second;
    ImageView image;
    for (int width : store::variantWidths(info.width)) {
        image.src = std::string(root) + "images/" + store::variantName(info.key, width);
        if (image.smallest.empty()) image.smallest = image.src;
        image.srcset +=
            (image.srcset.empty() ? "" : ", ") + image.src + " " + std::to_string(width) + "w";
        image.width = width;
    }
    image.height = std::max(
        1, static_cast<int>(static_cast<std::int64_t>(info.height) * image.width / info.width));
    return image;
}

// Returns the item's first picture that exists in `pictures`; names without one are skipped.
ImageView firstImage(const store::PictureSet& pictures, std::string_view root,
                     const store::Item& item) {
    for (const auto& name : item.images)
        if (ImageView image = imageView(pictures, root, name); !image.src.empty()) return image;
    return {};
}

CardView card(const store::Site& site, const store::Item& item, const store::PictureSet& pictures,
              std::string_view base, std::string_view root) {
    CardView c;
    std::tie(c.price, c.maxPrice) = store::priceRange(item);
    c.soldOut = store::soldOut(item);
    c.id = item.id;
    c.name = item.name;
    c.category = item.category;
    c.cur = site.currency;
    c.url = std::string(base) + "p/" + item.id + "/";
    c.image = firstImage(pictures, root, item);
    // The old price and discount apply only when a positive price is below the old price. The
    // discount rounds half up: an old price of 2000 and a price of 1490 give 25.5 + 0.5, truncated
    // to 26.
    if (c.price >= 1 && c.price < item.oldPrice) {
        c.oldPrice = item.oldPrice;
        c.discount = static_cast<int>(static_cast<double>(item.oldPrice - c.price) /
                                          static_cast<double>(item.oldPrice) * 100 +
                                      0.5);
    }
    c.many = item.options.size() > 1;
    // A single option on an item that is not sold out becomes its quick option.
    if (item.options.size() == 1 && !c.soldOut) c.quickOpt = item.options.front().id;
    return c;
}

PageView view(std::shared_ptr<const store::Site> site, const store::PictureSet& pictures,
              std::string_view root, std::string_view lang, bool preview) {
    PageView v;
    v.site = std::move(site);
    v.pictures = &pictures;
    const store::Site& s = *v.site;
    v.root = root;
    v.lang = lang;
    v.preview = preview;
    // In preview the address stays empty, which keeps links relative and turns off canonical
    // addresses and product data.
    if (!preview) {
        v.address = s.url;
        while (v.address.ends_with('/')) v.address.pop_back();
    }
    v.base = store::langBase(s, root, lang);
    v.theme = findTheme(s.theme);
    // An unknown theme id falls back to the first theme.
    if (!v.theme) v.theme = &themes().front();
    v.cats = store::categories(s);
    v.fee = store::deliveryFee(s);
    v.year = localYear();
    v.whatsappTo = whatsappIntl(s.whatsapp);
    v.assetV = assetVersion(s.theme);
    for (std::string_view key : jsTextKeys()) v.jsText[std::string(key)] = text(lang, key);
    v.dir = lang == "ar" ? "rtl" : "ltr";
    v.fontQuery = v.theme->font;
    // A chosen store font replaces the theme's font query and sets both font variables to its
    // family.
    if (const StoreFont* font = findFont(s.font)) {
        const std::string family(font->family);
        v.fontQuery = font->query;
        v.fontCSS = ":root{--font:'" + family + "',system-ui,sans-serif;--hfont:'" + family +
                    "',system-ui,sans-serif}";
    }
    auto cards = std::make_shared<std::vector<CardView>>();
    for (const store::Item* item : store::visibleItems(s))
        cards->push_back(card(s, *item, pictures, v.base, root));
    v.cards = std::move(cards);
    v.title = s.title;
    v.desc = s.tagline;
    v.logo = imageView(pictures, root, s.logo);
    v.cover = imageView(pictures, root, s.cover);
    // The sharing picture is the cover, or else the first card's picture, which may itself be
    // empty.
    if (!v.cover.src.empty())
        v.ogImage = v.cover.src;
    else if (!v.cards->empty())
        v.ogImage = v.cards->front().image.src;
    return v;
}

void absolute(PageView& v, std::string_view path) {
    const store::Site& s = *v.site;
    // Language links are made only for stores with more than one language, and the current
    // language is marked on.
    if (s.langs.size() > 1)
        for (const auto& code : s.langs) {
            LangLink link{code, store::langBase(s, v.root, code) + std::string(path), "",
                          code == v.lang};
            if (!v.address.empty()) link.abs = v.address + link.href;
            v.langs.push_back(std::move(link));
        }
    // Without an address nothing absolute is set: canonURL stays empty and a root-relative ogImage
    // stays relative.
    if (v.address.empty()) return;
    v.canonURL = v.address + v.base + std::string(path);
    if (v.ogImage.starts_with('/')) v.ogImage = v.address + v.ogImage;
}

void homePage(PageView& v) {
    v.page = "home";
    absolute(v, "");
}

void itemPage(PageView& v, const store::Item& fallback) {
    const auto& items = v.site->items;
    // Prefers the item with the same id in the view's own site copy. When the id is not there, the
    // passed item is used and v.item points at it, so that item must outlive the view.
    auto found = std::ranges::find(items, fallback.id, &store::Item::id);
    const store::Item& item = found != items.end() ? *found : fallback;
    v.page = "item";
    v.item = &item;
    v.card = card(*v.site, item, *v.pictures, v.base, v.root);
    v.title = item.name + " | " + v.site->title;
    v.desc = summary(item.description);
    for (const auto& name : item.images)
        if (auto image = imageView(*v.pictures, v.root, name); !image.src.empty())
            v.images.push_back(std::move(image));
    if (!v.images.empty()) v.ogImage = v.images.front().src;
    for (const auto& o : item.options)
        v.opts.push_back({o.id, o.label, store::optionPrice(item, o), store::optionMax(o)});
    v.related = relatedCards(*v.cards, item);
    // The message is the waText text followed by the item's name, escaped for a query string.
    v.waText = queryEscape(std::string(text(v.lang, "waText")) + item.name);
    // Must run before productData, which needs the canonURL set here.
    absolute(v, "p/" + item.id + "/");
    v.productData = productData(v);
}

void cartPage(PageView& v) {
    v.page = "cart";
    v.title = std::string(text(v.lang, "cart")) + " | " + v.site->title;
    const auto& chosen = v.site->wilayas;
    // Provinces 1 to store::provinceCount in code order: all of them when the store chose none,
    // otherwise only the chosen codes.
    for (int code = 1; code <= store::provinceCount; ++code)
        if (chosen.empty() || std::ranges::find(chosen, code) != chosen.end())
            v.wilayas.push_back({code, std::string(provinceName(code, v.lang))});
    v.catalog = cartCatalog(v);
    absolute(v, "cart/");
}

// Never calls absolute(), so the page has no language links and no canonical address; the
// description is cleared.
void notFoundPage(PageView& v) {
    v.page = "notfound";
    v.title = std::string(text(v.lang, "lost")) + " | " + v.site->title;
    v.desc.clear();
}

PageView pageView(const store::Site& site, const store::PictureSet& pictures, std::string_view root,
                  std::string_view lang, bool preview) {
    // An unknown language falls back to the first of the store's normalised languages, which must
    // not be empty.
    const auto langs = store::normLangs(site.langs);
    const std::string resolved =
        std::ranges::find(langs, lang) != langs.end() ? std::string(lang) : langs.front();
    auto copy = std::make_shared<const store::Site>(localized(site, resolved));
    return view(std::move(copy), pictures, root, resolved, preview);
}

}  // namespace storefront
