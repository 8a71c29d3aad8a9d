// Bodies of the local API's JSON routes, read and applied as their handlers do, to a store held in
// memory: no body may crash the program, take it out of its bounds, or leave a record that does
// not read back as itself.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "store/edit.h"
#include "store/images.h"
#include "store/model.h"
#include "util/json.h"

namespace {

store::Site startingStore() {
    store::Site site = store::newSite({.title = "متجر", .theme = "classic", .samples = false});
    store::ItemRequest item;
    item.item.name = "قميص";
    item.item.price = 1500;
    (void)store::saveItem(site, item);
    return site;
}

// What sites.json would hold reads back as the same record.
void checkStored(const store::Site& site) {
    const std::string text = util::json::encode(store::toJSON(site));
    const auto value = util::json::parse(text);
    store::Site again;
    if (!value || !store::read(*value, again) || util::json::encode(store::toJSON(again)) != text)
        __builtin_trap();
    if (site.items.size() > store::maxItems) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto body =
        util::json::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!body) return 0;
    store::Site site = startingStore();
    if (store::CreateRequest r; read(*body, r)) checkStored(store::newSite(r));
    if (store::SettingsRequest r; read(*body, r)) store::applySettings(site, r);
    if (store::ThemeRequest r; read(*body, r)) (void)store::setTheme(site, r.theme);
    if (store::FontRequest r; read(*body, r)) (void)store::setFont(site, r.font);
    if (store::ItemRequest r; read(*body, r)) (void)store::saveItem(site, r);
    if (store::OrderRequest r; read(*body, r)) (void)store::reorderItems(site, r.items);
    if (store::UploadRequest r; read(*body, r)) (void)store::parseDataURL(r.data);
    checkStored(site);
    return 0;
}
