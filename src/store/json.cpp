// The JSON form of the store records: keys in field order, empty values left out only where the
// record says so.
#include "store/model.h"

namespace store {

using util::json::field;
using util::json::Object;
using util::json::Value;

// A variant of 0 and an untracked stock leave their keys out. A tracked stock of 0 is still
// written, because only an absent stock is skipped.
Value toJSON(const Option& o) {
    Object v;
    v.add("id", o.id).add("label", o.label).add("price", o.price);
    if (o.variant != 0) v.add("variant", o.variant);
    if (o.stock) v.add("stock", *o.stock);
    return v.take();
}

Value toJSON(const ItemText& t) {
    return Object()
        .add("name", t.name)
        .add("category", t.category)
        .add("description", t.description)
        .take();
}

// The keys follow the field order of Item. sample appears only when true and stockProduct only
// when nonzero. Every other field is always written, empty strings and zero prices included.
Value toJSON(const Item& i) {
    using util::json::toJSON;
    Object v;
    v.add("id", i.id)
        .add("name", i.name)
        .add("description", i.description)
        .add("category", i.category)
        .add("price", i.price)
        .add("oldPrice", i.oldPrice)
        .add("images", toJSON(i.images))
        .add("options", toJSON(i.options))
        .add("hidden", i.hidden);
    if (i.sample) v.add("sample", true);
    if (i.stockProduct != 0) v.add("stockProduct", i.stockProduct);
    return v.add("createdAt", i.createdAt).add("tr", toJSON(i.tr)).take();
}

Value toJSON(const SiteText& t) {
    return Object()
        .add("title", t.title)
        .add("tagline", t.tagline)
        .add("announcement", t.announcement)
        .add("about", t.about)
        .take();
}

Value toJSON(const DeployRecord& d) {
    return Object().add("id", d.id).add("url", d.url).add("at", d.at).take();
}

// Every field is written, empty ones included. The legacy product and itemsMissing have no key, so
// neither is ever saved.
Value toJSON(const Site& s) {
    using util::json::toJSON;
    return Object()
        .add("id", s.id)
        .add("title", s.title)
        .add("project", s.project)
        .add("url", s.url)
        .add("createdAt", s.createdAt)
        .add("updatedAt", s.updatedAt)
        .add("publishedAt", s.publishedAt)
        .add("theme", s.theme)
        .add("tagline", s.tagline)
        .add("announcement", s.announcement)
        .add("about", s.about)
        .add("logo", s.logo)
        .add("cover", s.cover)
        .add("currency", s.currency)
        .add("whatsapp", s.whatsapp)
        .add("phone", s.phone)
        .add("facebook", s.facebook)
        .add("instagram", s.instagram)
        .add("tiktok", s.tiktok)
        .add("deliveryMode", s.deliveryMode)
        .add("deliveryFee", s.deliveryFee)
        .add("wilayas", toJSON(s.wilayas))
        .add("font", s.font)
        .add("langs", toJSON(s.langs))
        .add("tr", toJSON(s.tr))
        .add("items", toJSON(s.items))
        .add("stockSynced", s.stockSynced)
        .add("deployments", toJSON(s.deployments))
        .take();
}

// Each read accepts null as "nothing to read" and leaves the record as it was. The && chain stops
// at the first field that fails, so fields read before it stay set on the record.
bool read(const Value& v, Option& o) {
    if (!v.is_object()) return v.is_null();
    return field(v, "id", o.id) && field(v, "label", o.label) && field(v, "price", o.price) &&
           field(v, "variant", o.variant) && field(v, "stock", o.stock);
}

bool read(const Value& v, ItemText& t) {
    if (!v.is_object()) return v.is_null();
    return field(v, "name", t.name) && field(v, "category", t.category) &&
           field(v, "description", t.description);
}

// Reads the same keys that toJSON(Item) writes, sample and stockProduct included.
bool read(const Value& v, Item& i) {
    if (!v.is_object()) return v.is_null();
    return field(v, "id", i.id) && field(v, "name", i.name) &&
           field(v, "description", i.description) && field(v, "category", i.category) &&
           field(v, "price", i.price) && field(v, "oldPrice", i.oldPrice) &&
           field(v, "images", i.images) && field(v, "options", i.options) &&
           field(v, "hidden", i.hidden) && field(v, "sample", i.sample) &&
           field(v, "stockProduct", i.stockProduct) && field(v, "createdAt", i.createdAt) &&
           field(v, "tr", i.tr);
}

bool read(const Value& v, SiteText& t) {
    if (!v.is_object()) return v.is_null();
    return field(v, "title", t.title) && field(v, "tagline", t.tagline) &&
           field(v, "announcement", t.announcement) && field(v, "about", t.about);
}

bool read(const Value& v, DeployRecord& d) {
    if (!v.is_object()) return v.is_null();
    return field(v, "id", d.id) && field(v, "url", d.url) && field(v, "at", d.at);
}

// There is no toJSON for this record, so it can be read but never written back.
bool read(const Value& v, legacyProduct& p) {
    if (!v.is_object()) return v.is_null();
    return field(v, "name", p.name) && field(v, "tagline", p.tagline) &&
           field(v, "price", p.price) && field(v, "oldPrice", p.oldPrice) &&
           field(v, "currency", p.currency) && field(v, "description", p.description) &&
           field(v, "features", p.features) && field(v, "images", p.images) &&
           field(v, "whatsapp", p.whatsapp) && field(v, "deliveryMode", p.deliveryMode) &&
           field(v, "deliveryFee", p.deliveryFee) && field(v, "wilayas", p.wilayas);
}

namespace {

// itemsMissing comes from the raw member before any field is read. {"items": null} and a record
// without "items" set it; {"items": []} does not.
bool readSite(const Value& v, Site& s, bool withWilayas) {
    if (!v.is_object()) return v.is_null();
    const Value* items = util::json::member(v, "items");
    s.itemsMissing = items == nullptr || items->is_null();
    return field(v, "id", s.id) && field(v, "title", s.title) && field(v, "project", s.project) &&
           field(v, "url", s.url) && field(v, "createdAt", s.createdAt) &&
           field(v, "updatedAt", s.updatedAt) && field(v, "publishedAt", s.publishedAt) &&
           field(v, "theme", s.theme) && field(v, "tagline", s.tagline) &&
           field(v, "announcement", s.announcement) && field(v, "about", s.about) &&
           field(v, "logo", s.logo) && field(v, "cover", s.cover) &&
           field(v, "currency", s.currency) && field(v, "whatsapp", s.whatsapp) &&
           field(v, "phone", s.phone) && field(v, "facebook", s.facebook) &&
           field(v, "instagram", s.instagram) && field(v, "tiktok", s.tiktok) &&
           field(v, "deliveryMode", s.deliveryMode) && field(v, "deliveryFee", s.deliveryFee) &&
           (!withWilayas || field(v, "wilayas", s.wilayas)) && field(v, "font", s.font) &&
           field(v, "langs", s.langs) && field(v, "tr", s.tr) && field(v, "items", s.items) &&
           field(v, "stockSynced", s.stockSynced) && field(v, "deployments", s.deployments) &&
           field(v, "product", s.product);
}

}  // namespace

bool read(const Value& v, Site& s) {
    return readSite(v, s, true);
}

// Used where the province codes must be read wide and cleaned rather than refused, as
// SettingsRequest does.
bool readWithoutWilayas(const Value& v, Site& s) {
    return readSite(v, s, false);
}

}  // namespace store
