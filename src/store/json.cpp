// The JSON form of the store records: keys in field order, empty values left out only where the
// record says so.
#include "store/model.h"

namespace store {

using util::json::field;
using util::json::Value;

Value toJSON(const Option& o) {
    Value v = {{"id", o.id}, {"label", o.label}, {"price", o.price}};
    if (o.variant != 0) v["variant"] = o.variant;
    if (o.stock) v["stock"] = *o.stock;
    return v;
}

Value toJSON(const ItemText& t) {
    return {{"name", t.name}, {"category", t.category}, {"description", t.description}};
}

Value toJSON(const Item& i) {
    using util::json::toJSON;
    Value v = {{"id", i.id},
               {"name", i.name},
               {"description", i.description},
               {"category", i.category},
               {"price", i.price},
               {"oldPrice", i.oldPrice},
               {"images", toJSON(i.images)},
               {"options", toJSON(i.options)},
               {"hidden", i.hidden}};
    if (i.sample) v["sample"] = true;
    if (i.stockProduct != 0) v["stockProduct"] = i.stockProduct;
    v["createdAt"] = i.createdAt;
    v["tr"] = toJSON(i.tr);
    return v;
}

Value toJSON(const SiteText& t) {
    return {{"title", t.title},
            {"tagline", t.tagline},
            {"announcement", t.announcement},
            {"about", t.about}};
}

Value toJSON(const DeployRecord& d) {
    return {{"id", d.id}, {"url", d.url}, {"at", d.at}};
}

Value toJSON(const Site& s) {
    using util::json::toJSON;
    return {{"id", s.id},
            {"title", s.title},
            {"project", s.project},
            {"url", s.url},
            {"createdAt", s.createdAt},
            {"updatedAt", s.updatedAt},
            {"publishedAt", s.publishedAt},
            {"theme", s.theme},
            {"tagline", s.tagline},
            {"announcement", s.announcement},
            {"about", s.about},
            {"logo", s.logo},
            {"cover", s.cover},
            {"currency", s.currency},
            {"whatsapp", s.whatsapp},
            {"phone", s.phone},
            {"facebook", s.facebook},
            {"instagram", s.instagram},
            {"tiktok", s.tiktok},
            {"deliveryMode", s.deliveryMode},
            {"deliveryFee", s.deliveryFee},
            {"wilayas", toJSON(s.wilayas)},
            {"font", s.font},
            {"langs", toJSON(s.langs)},
            {"tr", toJSON(s.tr)},
            {"items", toJSON(s.items)},
            {"stockSynced", s.stockSynced},
            {"deployments", toJSON(s.deployments)}};
}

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

bool read(const Value& v, LegacyProduct& p) {
    if (!v.is_object()) return v.is_null();
    return field(v, "name", p.name) && field(v, "tagline", p.tagline) &&
           field(v, "price", p.price) && field(v, "oldPrice", p.oldPrice) &&
           field(v, "currency", p.currency) && field(v, "description", p.description) &&
           field(v, "features", p.features) && field(v, "images", p.images) &&
           field(v, "whatsapp", p.whatsapp) && field(v, "deliveryMode", p.deliveryMode) &&
           field(v, "deliveryFee", p.deliveryFee) && field(v, "wilayas", p.wilayas);
}

bool read(const Value& v, Site& s) {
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
           field(v, "wilayas", s.wilayas) && field(v, "font", s.font) &&
           field(v, "langs", s.langs) && field(v, "tr", s.tr) && field(v, "items", s.items) &&
           field(v, "stockSynced", s.stockSynced) && field(v, "deployments", s.deployments) &&
           field(v, "product", s.product);
}

}  // namespace store
