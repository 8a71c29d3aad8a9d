/*
 * Turns a PageView into a storefront HTML page using the mustache template built into the program,
 * and also serves the store's style sheet and compacted script. On first use, the template file is
 * split into named pieces and parsed into one TemplateSet per language. Each set's base data
 * carries that language's texts and the pieces the page includes. If loading fails, the error is
 * kept instead and every later call returns it. Each render builds a fresh data tree from the view
 * with pageData and its per-page helpers, layers it over the set's base data, and runs a
 * per-thread copy of the parsed page.
 */
#include "storefront/render.h"

#include <kainjow/mustache.hpp>

#include <algorithm>
#include <map>
#include <optional>
#include <span>
#include <sstream>

#include "util/embedded.h"

namespace storefront {

namespace mustache = kainjow::mustache;

namespace {

constexpr std::string_view templateFile = "src/storefront/assets/store.mustache";
constexpr std::string_view fontCSSHost = "https://fonts.googleapis.com";
constexpr std::string_view fontFileHost = "https://fonts.gstatic.com";
constexpr std::string_view whatsappChat = "https://wa.me/";

// The template file's pieces: the page first, then the pieces it includes.
constexpr std::string_view pieceNames[] = {"page", "card", "trust", "delivery", "waIcon"};

// One copy of the parsed page template per language, with `t` bound to that language's texts and
// the named pieces the page includes.
struct TemplateSet {
    // Parsed once from the "page" piece and copied into each language's set. execute renders a
    // per-thread copy of this page, never this one.
    mustache::mustache page;
    // The bottom layer of every render's context. `t` holds the language's texts, and each piece
    // after "page" is a partial under its own name.
    mustache::data base;
};

// The template file holds named pieces, each starting with a line "{{!define NAME}}".
std::map<std::string, std::string> pieces(std::string_view file) {
    constexpr std::string_view marker = "{{!define ";
    std::map<std::string, std::string> named;
    // Walks from marker to marker. A piece's body runs from the line after its marker up to the
    // next marker, or to the end of the file for the last piece, because substr clamps the length
    // npos - bodyStart. For "{{!define a}}\nX\n{{!define b}}\nY" the pieces are a = "X\n" and b =
    // "Y". Text before the first marker is ignored, and a later piece with the same name replaces
    // an earlier one.
    for (auto at = file.find(marker); at != std::string_view::npos;) {
        const auto nameEnd = file.find("}}", at);
        const auto lineEnd = nameEnd == std::string_view::npos ? nameEnd : file.find('\n', nameEnd);
        if (lineEnd == std::string_view::npos) break;  // an unfinished line names no piece
        const auto bodyStart = lineEnd + 1;
        const auto next = file.find(marker, bodyStart);
        named[std::string(file.substr(at + marker.size(), nameEnd - at - marker.size()))] =
            std::string(file.substr(bodyStart, next - bodyStart));
        at = next;
    }
    return named;
}

// Every text key in the given language, stored as a string under its key; the template reads them
// through `t`.
mustache::data textTable(std::string_view lang) {
    mustache::data t;
    for (std::string_view key : stringKeys()) t.set(std::string(key), std::string(text(lang, key)));
    return t;
}

// On success, error is empty and byLang holds the sets. On failure, byLang is empty and error says
// why.
struct TemplateSets {
    std::map<std::string, TemplateSet, std::less<>> byLang;
    std::string error;  // why the template file could not be used
};

// Checks every named piece, in pieceNames order, before building anything. A file with a missing
// or unparsable piece therefore yields only the first such error and no sets. The page is parsed
// once and copied for each language, and each copy then gets the HTML escaper and its own base
// data.
TemplateSets loadTemplateSets(std::string_view file) {
    TemplateSets sets;
    auto named = pieces(file);
    for (std::string_view name : pieceNames) {
        const std::string key(name);
        if (!named.contains(key)) return {{}, "page template lacks " + key};
        mustache::mustache check(named[key]);
        if (!check.is_valid()) return {{}, key + ": " + check.error_message()};
    }
    mustache::mustache page(named["page"]);
    for (const auto& language : languages()) {
        TemplateSet set{page, mustache::data()};
        // Values inserted through {{...}} go through escapeHTML instead of the library's built-in
        // escaping.
        set.page.set_custom_escape([](const std::string& s) { return escapeHTML(s); });
        set.base.set("t", textTable(language.id));
        // Every piece except the first ("page") becomes a partial. The lambda holds its own copy
        // of the piece's text, so it does not depend on `named` after this function returns.
        for (std::string_view name : std::span(pieceNames).subspan(1))
            set.base.set(std::string(name),
                         mustache::partial([text = named[std::string(name)]] { return text; }));
        sets.byLang.emplace(language.id, std::move(set));
    }
    return sets;
}

// Loaded on the first call only, through static initialisation. A missing embedded file and a bad
// template are both remembered as the error, and later calls never retry.
const TemplateSets& templateSets() {
    static const TemplateSets sets = [] {
        const auto file = util::embeddedFile(templateFile);
        return file ? loadTemplateSets(*file) : TemplateSets{{}, "page template missing"};
    }();
    return sets;
}

// Rendering reads a template but a failed render marks it invalid for good, so every thread works
// on copies of its own, replaced after a failure.
mustache::mustache& threadCopy(const TemplateSet& set) {
    // Keyed by the set's address, which stays fixed because the static TemplateSets is never
    // changed after it is built.
    thread_local std::map<const TemplateSet*, mustache::mustache> copies;
    auto copy = copies.find(&set);
    // A missing copy, or one that a failed render left invalid, is replaced with a fresh copy of
    // the shared parsed page.
    if (copy == copies.end() || !copy->second.is_valid())
        copy = copies.insert_or_assign(&set, set.page).first;
    return copy->second;
}

// An empty value leaves the key out altogether, so the template sees it as absent.
void setIf(mustache::data& d, const std::string& key, const std::string& value) {
    if (!value.empty()) d.set(key, value);
}

// Real mustache booleans, so that sections on the key switch on and off with the flag.
mustache::data flag(bool on) {
    return on ? mustache::data::type::bool_true : mustache::data::type::bool_false;
}

// Converts each value with `convert` into a mustache list in the same order; an empty vector gives
// an empty list.
template <class T, class F>
mustache::data listOf(const std::vector<T>& values, F&& convert) {
    mustache::data list{mustache::data::type::list};
    for (const auto& v : values) list.push_back(convert(v));
    return list;
}

// The picture's address, its srcset of all variants, its smallest variant, and its size as decimal
// strings.
mustache::data imageFields(const ImageView& image) {
    mustache::data fields;
    fields.set("Src", image.src);
    fields.set("Set", image.srcset);
    fields.set("Small", image.smallest);
    fields.set("W", std::to_string(image.width));
    fields.set("H", std::to_string(image.height));
    return fields;
}

// A picture's fields under the key, or no key at all when there is no picture.
void setImage(mustache::data& d, const std::string& key, const ImageView& image) {
    if (!image.src.empty()) d.set(key, imageFields(image));
}

// From is on whenever price and maxPrice differ, for example 1200 and 1500. OldPriceText and
// Discount appear only when card() set them, which happens only for a positive price below the old
// price.
mustache::data cardData(const CardView& c) {
    mustache::data d;
    d.set("ID", c.id);
    d.set("Name", c.name);
    setIf(d, "Category", c.category);
    setImage(d, "Image", c.image);
    d.set("URL", c.url);
    d.set("Cur", c.cur);
    d.set("PriceText", fmtPrice(c.price));
    d.set("From", flag(c.price != c.maxPrice));
    if (c.oldPrice != 0) d.set("OldPriceText", fmtPrice(c.oldPrice));
    if (c.discount != 0) d.set("Discount", std::to_string(c.discount));
    d.set("SoldOut", flag(c.soldOut));
    setIf(d, "QuickOpt", c.quickOpt);
    return d;
}

// The grid's first row is in view on a phone as the page opens: its pictures load at once, the
// others only as the shopper scrolls to them.
constexpr std::size_t eagerCards = 2;

// Behaves like listOf(cards, cardData), but also sets Eager by position: with five cards, only
// cards 0 and 1 get Eager true.
mustache::data gridCards(const std::vector<CardView>& cards) {
    mustache::data list{mustache::data::type::list};
    for (std::size_t i = 0; i < cards.size(); ++i) {
        mustache::data card = cardData(cards[i]);
        card.set("Eager", flag(i < eagerCards));
        list.push_back(card);
    }
    return list;
}

// HasCards and HasCats let the template test for emptiness, because the Cards and Cats lists are
// set even when they are empty.
mustache::data homeData(const PageView& v) {
    const store::Site& s = *v.site;
    mustache::data d;
    setImage(d, "Cover", v.cover);
    setIf(d, "Tagline", s.tagline);
    d.set("HasCards", flag(!v.cards->empty()));
    d.set("HasCats", flag(!v.cats.empty()));
    d.set("Cats", listOf(v.cats, [](const std::string& c) { return mustache::data(c); }));
    d.set("Cards", gridCards(*v.cards));
    setIf(d, "AboutHTML", descriptionHTML(s.about));
    return d;
}

// The item's pictures become Thumbs with Index 0, 1, 2 and so on, with First on only for index 0.
// The first picture is also MainImage, and ManyImages turns on from two pictures upward.
mustache::data productData(const PageView& v) {
    const store::Item& item = *v.item;
    mustache::data d;
    d.set("ItemID", item.id);
    d.set("ItemName", item.name);
    setIf(d, "ItemCategory", item.category);
    if (!v.images.empty()) setImage(d, "MainImage", v.images.front());
    // The old price and badge stay in the page while the item has an old price, so that the
    // store script can show them for the options priced below it.
    if (item.oldPrice >= 1) {
        d.set("ItemOld", std::to_string(item.oldPrice));
        d.set("ItemOldText", fmtPrice(item.oldPrice));
    }
    if (v.card.discount != 0) d.set("ItemDiscount", std::to_string(v.card.discount));
    d.set("ManyImages", flag(v.images.size() >= 2));
    mustache::data thumbs{mustache::data::type::list};
    for (std::size_t i = 0; i < v.images.size(); ++i) {
        mustache::data t = imageFields(v.images[i]);
        t.set("Index", std::to_string(i));
        t.set("First", flag(i == 0));
        thumbs.push_back(t);
    }
    d.set("Thumbs", thumbs);
    d.set("NowPrice", fmtPrice(v.card.price));
    d.set("WasPrice", flag(v.card.oldPrice != 0));
    d.set("Many", flag(v.card.many));
    // Each option's price and max go in as plain integer strings, unlike the formatted NowPrice.
    // Out is on when max is negative.
    d.set("Opts", listOf(v.opts, [](const OptView& o) {
              mustache::data od;
              od.set("ID", o.id);
              od.set("Label", o.label);
              od.set("Price", std::to_string(o.price));
              od.set("Max", std::to_string(o.max));
              od.set("Out", flag(o.max < 0));
              return od;
          }));
    d.set("ItemSoldOut", flag(v.card.soldOut));
    // The message in waText was already query-escaped by itemPage, so it is appended as it is.
    if (!v.whatsappTo.empty())
        d.set("AskHref", std::string(whatsappChat) + v.whatsappTo + "?text=" + v.waText);
    setIf(d, "DescHTML", descriptionHTML(item.description));
    d.set("HasRelated", flag(!v.related.empty()));
    d.set("Related", listOf(v.related, cardData));
    return d;
}

// Each wilaya's label is pad(code) + " - " + name. The cart catalogue goes into the page as JSON
// text.
mustache::data cartData(const PageView& v) {
    mustache::data d;
    d.set("Wilayas", listOf(v.wilayas, [](const WilayaOpt& w) {
              mustache::data wd;
              wd.set("Code", std::to_string(w.code));
              wd.set("Label", pad(w.code) + " - " + w.name);
              return wd;
          }));
    d.set("CatalogJSON", json(v.catalog));
    return d;
}

// The way home in every language of the store, each in its own language.
mustache::data notFoundData(const PageView& v) {
    const store::Site& s = *v.site;
    mustache::data d;
    d.set("Homes", listOf(s.langs, [&](const std::string& code) {
              mustache::data home;
              home.set("Code", code);
              home.set("Href", store::langBase(s, v.root, code));
              home.set("Text", std::string(text(code, "backHome")));
              return home;
          }));
    return d;
}

// Joins the codes with commas and no spaces: {"ar", "fr"} gives "ar,fr", and an empty vector gives
// an empty string.
std::string joined(const std::vector<std::string>& codes) {
    std::string out;
    for (const auto& c : codes) out += (out.empty() ? "" : ",") + c;
    return out;
}

// Head, chrome and footer fields come first. Then comes at most one page-kind section, chosen by
// the v.page value that homePage, itemPage, cartPage or notFoundPage set. Any other value adds no
// section.
mustache::data pageData(const PageView& v) {
    const store::Site& s = *v.site;
    mustache::data d;
    d.set("Lang", v.lang);
    d.set("Dir", v.dir);
    d.set("Title", v.title);
    setIf(d, "Desc", v.desc);
    setIf(d, "OGImage", v.ogImage);
    setIf(d, "CanonURL", v.canonURL);
    setImage(d, "Logo", v.logo);
    d.set("FontCSSHost", std::string(fontCSSHost));
    d.set("FontFileHost", std::string(fontFileHost));
    // A font that arrives after the first paint is not swapped in: on a slow phone each late face
    // made the whole page lay out and draw again, half of its main-thread work, and moved the
    // content. The next page finds it in the cache.
    d.set("FontHref",
          std::string(fontCSSHost) + "/css2?family=" + v.fontQuery + "&display=optional");
    // The asset version is part of both file names, so a change of program version or theme gives
    // new addresses.
    d.set("StyleHref", v.root + "assets/store-" + v.assetV + ".css");
    d.set("ScriptHref", v.root + "assets/store-" + v.assetV + ".js");
    setIf(d, "FontCSS", v.fontCSS);
    mustache::data alternates{mustache::data::type::list};
    // Only languages with an absolute address become alternates. absolute() fills those addresses
    // only when the store's address is known, so a preview has no alternates.
    for (const auto& l : v.langs) {
        if (l.abs.empty()) continue;
        mustache::data a;
        a.set("Code", l.code);
        a.set("Abs", l.abs);
        alternates.push_back(a);
    }
    d.set("Alternates", alternates);
    d.set("ThemeID", std::string(v.theme->id));
    d.set("PageKind", v.page);
    d.set("StoreID", s.id);
    d.set("Base", v.base);
    d.set("Currency", s.currency);
    d.set("Fee", std::to_string(v.fee));
    d.set("Preview", flag(v.preview));
    d.set("HasLangs", flag(!v.langs.empty()));
    // LangCodes lists all of the site's languages, but only when v.langs is filled, and absolute()
    // fills it only for stores with more than one language.
    if (!v.langs.empty()) d.set("LangCodes", joined(s.langs));
    d.set("Langs", listOf(v.langs, [](const LangLink& l) {
              mustache::data ld;
              ld.set("Code", l.code);
              ld.set("Href", l.href);
              ld.set("On", flag(l.on));
              // The "ar" code gets its own label; every other code is shown as the code itself.
              ld.set("Label", l.code == "ar" ? std::string("عربي") : l.code);
              return ld;
          }));
    setIf(d, "Announcement", s.announcement);
    d.set("StoreTitle", s.title);
    d.set("HasFee", flag(v.fee != 0));
    d.set("FeeText", fmtPrice(v.fee));
    // With no chosen provinces the note is the "toAll" text. Otherwise it is the "toN" text,
    // formatted with the number of chosen provinces.
    d.set("ProvinceNote", s.wilayas.empty()
                              ? std::string(text(v.lang, "toAll"))
                              : textf(v.lang, "toN", static_cast<std::int64_t>(s.wilayas.size())));
    d.set("HasWhatsapp", flag(!v.whatsappTo.empty()));
    if (v.page == "home") d.set("Home", homeData(v));
    // The Product section needs v.item, so an "item" view without one renders with no Product.
    if (v.page == "item" && v.item) d.set("Product", productData(v));
    if (v.page == "cart") d.set("Cart", cartData(v));
    if (v.page == "notfound") d.set("NotFound", notFoundData(v));
    // Set for any view that carries product data; productData() leaves it null when there is no
    // address or no item.
    if (!v.productData.is_null()) d.set("ProductJSON", json(v.productData));
    if (!s.phone.empty()) {
        d.set("Phone", s.phone);
        d.set("TelHref", safeURL("tel:" + s.phone));
    }
    if (!v.whatsappTo.empty()) d.set("ChatHref", std::string(whatsappChat) + v.whatsappTo);
    if (!s.facebook.empty()) d.set("Facebook", safeURL(s.facebook));
    if (!s.instagram.empty()) d.set("Instagram", safeURL(s.instagram));
    if (!s.tiktok.empty()) d.set("TikTok", safeURL(s.tiktok));
    d.set("Year", std::to_string(v.year));
    // The script's texts go in as a single JSON object keyed by text key.
    util::json::Value texts = util::json::Value::object();
    for (const auto& [key, value] : v.jsText) texts[key] = value;
    d.set("JSTextJSON", json(texts));
    return d;
}

}  // namespace

// Builds a throw-away set of templates from the given file only to report its first error. Nothing
// is kept.
std::expected<void, std::string> checkTemplates(std::string_view file) {
    if (std::string error = loadTemplateSets(file).error; !error.empty())
        return std::unexpected(std::move(error));
    return {};
}

std::expected<void, std::string> prepareTemplates() {
    if (const std::string& error = templateSets().error; !error.empty())
        return std::unexpected(error);
    return {};
}

// Falls back to the "ar" set when the view's language has none. The page data is pushed above the
// set's base data, so page fields and the `t` texts resolve in one context. A failed render does
// not throw; it leaves the template invalid. That is why validity is checked after render, and the
// thread's copy is replaced on its next use.
Rendered execute(const PageView& v) {
    if (auto ready = prepareTemplates(); !ready) return std::unexpected(ready.error());
    const TemplateSets& sets = templateSets();
    auto set = sets.byLang.find(v.lang);
    if (set == sets.byLang.end()) set = sets.byLang.find("ar");
    mustache::mustache& page = threadCopy(set->second);
    const mustache::data data = pageData(v);
    mustache::context<std::string> context(&set->second.base);
    context.push(&data);
    std::ostringstream out;
    page.render(context, out);
    if (!page.is_valid()) return std::unexpected(page.error_message());
    return std::move(out).str();
}

// Each render function builds a fresh localized view, fills it for its page kind and renders it;
// nothing is shared between calls.
Rendered renderHome(const store::Site& site, const store::PictureSet& pictures,
                    std::string_view root, std::string_view lang, bool preview) {
    PageView v = pageView(site, pictures, root, lang, preview);
    homePage(v);
    return execute(v);
}

Rendered renderItem(const store::Site& site, const store::PictureSet& pictures,
                    const store::Item& item, std::string_view root, std::string_view lang,
                    bool preview) {
    PageView v = pageView(site, pictures, root, lang, preview);
    itemPage(v, item);
    return execute(v);
}

Rendered renderCart(const store::Site& site, const store::PictureSet& pictures,
                    std::string_view root, std::string_view lang, bool preview) {
    PageView v = pageView(site, pictures, root, lang, preview);
    cartPage(v);
    return execute(v);
}

// A missing base sheet gives an empty string before the line feed, and an unknown theme id adds
// nothing after it.
std::string storeCSS(std::string_view themeID) {
    std::string css(util::embeddedFile("src/storefront/assets/base.css").value_or(""));
    css += '\n';
    if (!themeID.empty())
        if (auto theme =
                util::embeddedFile("src/storefront/assets/theme-" + std::string(themeID) + ".css"))
            css += *theme;
    return css;
}

namespace {

// The script without its indentation, comment lines and blank lines, which are for the developers:
// a quarter of its bytes that every shopper's phone would download. Line breaks stay, so that
// statements end where they ended.
std::string compactScript(std::string_view source) {
    std::string out;
    out.reserve(source.size());
    // Works line by line: "  a();\n\n\t// note\nb(); // c" becomes "a();\nb(); // c\n". Only
    // whole-line comments are dropped, a comment after code stays, and the last line always ends
    // in a line feed.
    while (!source.empty()) {
        const std::size_t end = std::min(source.find('\n'), source.size());
        std::string_view line = source.substr(0, end);
        // The min keeps the last line, which has no line feed, from removing past the end of the
        // source.
        source.remove_prefix(std::min(end + 1, source.size()));
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        if (line.empty() || line.starts_with("//")) continue;
        out.append(line).push_back('\n');
    }
    return out;
}

}  // namespace

// Compacted once, on the first call, and the returned view stays valid for the program's life. A
// missing script gives an empty one.
std::string_view storeScript() {
    static const std::string script =
        compactScript(util::embeddedFile("src/storefront/assets/store.js").value_or(""));
    return script;
}

}  // namespace storefront
