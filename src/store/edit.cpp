/*
 * Reads the admin page's edit requests from JSON and applies them to a site. Each read overload
 * fills a request struct and accepts null as an empty request. The apply functions clip every text
 * and clamp every price, and keep only known languages, provinces, themes, fonts and ids. The has*
 * flags record whether a request sent photos, languages or translations, so leaving those out
 * keeps what is stored, while the other settings are overwritten each time. Items get new ids when
 * they are created. Options keep their stored ids only when a request names them, and reordering
 * refuses a list that leaves out any item.
 */
#include "store/edit.h"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>

#include "store/rules.h"
#include "util/clock.h"
#include "util/ids.h"
#include "util/patterns.h"
#include "util/text.h"

namespace store {

namespace {

using util::trimClip;
using util::json::field;
using util::json::Value;

// A missing member and a null member both count as absent.
bool present(const Value& v, std::string_view name) {
    const Value* member = util::json::member(v, name);
    return member != nullptr && !member->is_null();
}

template <class T>
bool contains(const std::vector<T>& list, const T& value) {
    return std::ranges::find(list, value) != list.end();
}

SiteText cleanText(const SiteText& t) {
    return {trimClip(t.title, 80), trimClip(t.tagline, 250), trimClip(t.announcement, 160),
            trimClip(t.about, 4000)};
}

ItemText cleanText(const ItemText& t) {
    return {trimClip(t.name, maxItemName), trimClip(t.category, maxItemCategory),
            trimClip(t.description, maxItemDescription)};
}

bool isEmpty(const SiteText& t) {
    return t.title.empty() && t.tagline.empty() && t.announcement.empty() && t.about.empty();
}

bool isEmpty(const ItemText& t) {
    return t.name.empty() && t.category.empty() && t.description.empty();
}

// The known languages' entries, clipped, in catalogue order; all-empty entries are not kept.
template <class Text>
std::map<std::string, Text> cleanTranslations(const std::map<std::string, Text>& requested) {
    // Codes outside languageIds are dropped, and so are entries that are empty after clipping.
    std::map<std::string, Text> kept;
    for (const std::string_view id : languageIds) {
        const std::string code(id);
        const auto it = requested.find(code);
        if (it == requested.end()) continue;
        Text text = cleanText(it->second);
        if (!isEmpty(text)) kept[code] = std::move(text);
    }
    return kept;
}

// A permutation of the item's photos replaces their order; anything else leaves it as it was.
void reorderPhotos(Item& item, const std::vector<std::string>& requested) {
    // Example: with photos [a,b,c], the request [c,a,a,x,b] gives [c,a,b] and replaces the order.
    // The request [c,a] keeps only 2 of the 3 photos, so the order stays as it was.
    std::vector<std::string> order;
    for (const auto& name : requested)
        if (contains(item.images, name) && !contains(order, name)) order.push_back(name);
    if (order.size() == item.images.size()) item.images = std::move(order);
}

// A fresh option with an empty label and a new six-character id.
Option unnamedOption() {
    Option option;
    option.id = util::newID(6);
    return option;
}

// The requested options with the stored ids and stock links of those they name. A request never
// sets a stock link itself.
std::vector<Option> mergeOptions(const std::vector<Option>& stored,
                                 const std::vector<Option>& requested) {
    std::vector<Option> kept;
    for (const auto& r : requested) {
        std::string label = trimClip(r.label, maxOptionLabel);
        // An empty label is dropped unless it is the only option requested. Requests beyond
        // maxOptions are skipped.
        if ((label.empty() && requested.size() != 1) || kept.size() >= maxOptions) continue;
        // An id already given to a kept option counts as unknown, so ids stay unique.
        const bool idFree = !r.id.empty() && std::ranges::none_of(kept, [&](const Option& k) {
            return k.id == r.id;
        });
        // Example: with stored ids A and B, the request [A "red", A "blue", "" "green"] keeps A
        // for red, while blue and green get new ids.
        const auto found = idFree ? std::ranges::find(stored, r.id, &Option::id) : stored.end();
        Option option = found != stored.end() ? *found : unnamedOption();
        option.label = std::move(label);
        option.price = clampPrice(r.price);
        kept.push_back(std::move(option));
    }
    // With nothing kept, a single unnamed stored option is returned as it is; otherwise a new one
    // is made. So an item always ends up with at least one option.
    if (!kept.empty()) return kept;
    if (stored.size() == 1 && stored.front().label.empty()) return stored;
    return {unnamedOption()};
}

}  // namespace

// An empty id never matches, which is how saveItem knows to create a new item.
Item* findItem(Site& site, std::string_view id) {
    if (id.empty()) return nullptr;
    const auto it = std::ranges::find(site.items, id, &Item::id);
    return it == site.items.end() ? nullptr : &*it;
}

// Example: -5 and 0 both become 0, and anything above maxMoney becomes maxMoney.
std::int64_t clampPrice(std::int64_t value) {
    return value < 1 ? 0 : std::min(value, maxMoney);
}

std::string cleanURL(std::string_view text) {
    std::string url = trimClip(text, 300);
    if (url.empty() || url.starts_with("https://") || url.starts_with("http://")) return url;
    if (url.starts_with("//")) url.erase(0, 2);
    return "https://" + url;
}

std::string cleanPhone(std::string_view text) {
    return trimClip(util::phoneChars(text), 20);
}

// Codes outside 1 to provinceCount and repeated codes are dropped. A list that names every
// province is stored as an empty list.
std::vector<int> cleanWilayas(const std::vector<std::int64_t>& codes) {
    std::vector<int> kept;
    for (const std::int64_t code : codes)
        if (code >= 1 && code <= provinceCount && !contains(kept, static_cast<int>(code)))
            kept.push_back(static_cast<int>(code));
    if (kept.size() == provinceCount) kept.clear();
    return kept;
}

// Any other non-object value fails. A member that cannot be read fails the whole request.
bool read(const Value& v, CreateRequest& r) {
    if (!v.is_object()) return v.is_null();
    return field(v, "title", r.title) && field(v, "theme", r.theme) &&
           field(v, "samples", r.samples);
}

bool read(const Value& v, SettingsRequest& r) {
    if (!v.is_object()) return v.is_null();
    r.hasLangs = present(v, "langs");
    r.hasTr = present(v, "tr");
    // The provinces are read into the request's own list of 64-bit numbers, which cleanWilayas
    // later checks and narrows.
    return field(v, "wilayas", r.wilayas) && readWithoutWilayas(v, r.site);
}

bool read(const Value& v, ItemRequest& r) {
    if (!v.is_object()) return v.is_null();
    r.hasImages = present(v, "images");
    r.hasTr = present(v, "tr");
    return read(v, r.item);
}

bool read(const Value& v, ThemeRequest& r) {
    if (!v.is_object()) return v.is_null();
    return field(v, "theme", r.theme);
}

bool read(const Value& v, FontRequest& r) {
    if (!v.is_object()) return v.is_null();
    return field(v, "font", r.font);
}

bool read(const Value& v, OrderRequest& r) {
    if (!v.is_object()) return v.is_null();
    return field(v, "items", r.items);
}

// The title falls back to the default when it is empty after clipping. Created and updated times
// are the same moment. migrate runs last, on the filled-in site.
Site newSite(const CreateRequest& request) {
    Site site;
    site.id = util::newID(12);
    site.title = trimClip(request.title, 80);
    if (site.title.empty()) site.title = defaultTitle;
    site.createdAt = site.updatedAt = util::now();
    site.theme = request.theme;
    site.announcement = defaultAnnouncement;
    migrate(site);
    return site;
}

// An empty title keeps the old one. Every other text field is overwritten even when it is sent
// empty. Languages and translations change only when the request carries them.
void applySettings(Site& s, const SettingsRequest& request) {
    const Site& r = request.site;
    if (std::string title = trimClip(r.title, 80); !title.empty()) s.title = std::move(title);
    s.tagline = trimClip(r.tagline, 250);
    s.announcement = trimClip(r.announcement, 160);
    s.about = trimClip(r.about, 4000);
    s.currency = trimClip(r.currency, 10);
    if (s.currency.empty()) s.currency = defaultCurrency;
    s.whatsapp = cleanPhone(r.whatsapp);
    s.phone = cleanPhone(r.phone);
    s.facebook = cleanURL(r.facebook);
    s.instagram = cleanURL(r.instagram);
    s.tiktok = cleanURL(r.tiktok);
    s.deliveryMode = r.deliveryMode == "flat" ? "flat" : "free";
    s.deliveryFee = clampPrice(r.deliveryFee);
    s.wilayas = cleanWilayas(request.wilayas);
    // Pictures are set by an upload only; here they can only be let go of.
    if (r.logo.empty()) s.logo.clear();
    if (r.cover.empty()) s.cover.clear();
    if (request.hasLangs) s.langs = normLangs(r.langs);
    if (request.hasTr) s.tr = cleanTranslations(r.tr);
}

// An unknown theme is refused with 400 and leaves the site unchanged.
util::Result<void> setTheme(Site& site, std::string_view theme) {
    if (!isTheme(theme)) return util::refuse(400, "تصميم غير معروف");
    site.theme = theme;
    return {};
}

// An empty font is accepted and clears the choice.
util::Result<void> setFont(Site& site, std::string_view font) {
    if (!font.empty() && !isFont(font)) return util::refuse(400, "خط غير معروف");
    site.font = font;
    return {};
}

// An empty or unknown id creates a new item, refused once maxItems is reached. The pointer from
// emplace_back stays valid because nothing else is added to items while it is used.
util::Result<std::string> saveItem(Site& site, const ItemRequest& request) {
    const Item& r = request.item;
    Item* item = findItem(site, r.id);
    if (!item) {
        if (site.items.size() >= maxItems)
            return util::refuse(400, fmt::format("الحد الأقصى {} منتج", maxItems));
        Item fresh;
        fresh.id = util::newID(8);
        fresh.createdAt = util::now();
        item = &site.items.emplace_back(std::move(fresh));
    }
    item->name = trimClip(r.name, maxItemName);
    item->description = trimClip(r.description, maxItemDescription);
    item->category = trimClip(r.category, maxItemCategory);
    item->price = clampPrice(r.price);
    item->oldPrice = clampPrice(r.oldPrice);
    item->hidden = r.hidden;
    item->sample = false;  // once saved, a sample is the merchant's own item
    if (request.hasTr) item->tr = cleanTranslations(r.tr);
    if (request.hasImages) reorderPhotos(*item, r.images);
    item->options = mergeOptions(item->options, r.options);
    return item->id;
}

// Returns the removed item by value. An unknown id is refused with 404.
util::Result<Item> removeItem(Site& site, std::string_view id) {
    const auto it = std::ranges::find(site.items, id, &Item::id);
    if (it == site.items.end()) return util::refuse(404, std::string(itemNotFound));
    Item removed = std::move(*it);
    site.items.erase(it);
    return removed;
}

// Unknown and repeated ids are skipped; only an item left out refuses. Example: items [a,b,c] and
// ids [c,x,a,c,b] give indexes [2,0,1]. The ids [c,a] are refused with 400, and items stay
// unchanged.
util::Result<void> reorderItems(Site& site, const std::vector<std::string>& ids) {
    std::vector<std::size_t> order;
    std::vector<bool> taken(site.items.size(), false);
    for (const auto& id : ids) {
        const auto it = std::ranges::find(site.items, id, &Item::id);
        if (it == site.items.end()) continue;
        const auto index = static_cast<std::size_t>(it - site.items.begin());
        if (taken[index]) continue;
        taken[index] = true;
        order.push_back(index);
    }
    if (order.size() < site.items.size()) return util::refuse(400, "القائمة تغيّرت، أعد المحاولة");
    std::vector<Item> items;
    items.reserve(order.size());
    for (const std::size_t index : order) items.push_back(std::move(site.items[index]));
    site.items = std::move(items);
    return {};
}

}  // namespace store
