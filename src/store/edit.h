#pragma once
// The merchant's edits of a store and its items: every length limit, price bound and clean-up rule
// that typed input passes on its way into the records.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/model.h"
#include "util/failure.h"

namespace store {

inline constexpr std::size_t maxItems = 300;
inline constexpr std::size_t maxOptions = 40;
// An item's texts, in characters.
inline constexpr std::size_t maxItemName = 150;
inline constexpr std::size_t maxItemCategory = 60;
inline constexpr std::size_t maxItemDescription = 8000;
inline constexpr std::size_t maxOptionLabel = 60;
inline constexpr std::string_view defaultTitle = "متجري";
inline constexpr std::string_view defaultCurrency = "دج";
inline constexpr std::string_view itemNotFound = "المنتج غير موجود";

// Below 1 becomes 0, above 1 000 000 000 becomes 1 000 000 000.
std::int64_t clampPrice(std::int64_t value);
// Trimmed and clipped to 300; a text without "https://" or "http://" gets "https://" in front
// (after losing a leading "//").
std::string cleanURL(std::string_view text);
// ASCII digits and "+" only, at most 20.
std::string cleanPhone(std::string_view text);
// Codes 1 … 69, each once, in the given order; all 69 give the empty list (meaning all).
std::vector<int> cleanWilayas(const std::vector<std::int64_t>& codes);

struct CreateRequest {
    std::string title;
    std::string theme;
    std::optional<bool> samples;  // absent: with samples
};

// A store record as sent by the settings screen, with what the record alone cannot tell.
struct SettingsRequest {
    Site site;
    std::vector<std::int64_t> wilayas;  // read wide: an out-of-range code is dropped, not refused
    bool hasLangs = false;
    bool hasTr = false;
};

struct ItemRequest {
    Item item;
    bool hasImages = false;
    bool hasTr = false;
};

struct ThemeRequest {
    std::string theme;
};
struct FontRequest {
    std::string font;
};
struct OrderRequest {
    std::vector<std::string> items;
};

bool read(const util::json::Value& v, CreateRequest& r);
bool read(const util::json::Value& v, SettingsRequest& r);
bool read(const util::json::Value& v, ItemRequest& r);
bool read(const util::json::Value& v, ThemeRequest& r);
bool read(const util::json::Value& v, FontRequest& r);
bool read(const util::json::Value& v, OrderRequest& r);

// A new store record, migrated, without items.
Site newSite(const CreateRequest& request);

void applySettings(Site& site, const SettingsRequest& request);
util::Result<void> setTheme(Site& site, std::string_view theme);
util::Result<void> setFont(Site& site, std::string_view font);
// The item with that id; nullptr for none and for the empty id.
Item* findItem(Site& site, std::string_view id);
// Creates or updates the item the request names; gives its id.
util::Result<std::string> saveItem(Site& site, const ItemRequest& request);
// Takes the item out of the store and gives it back.
util::Result<Item> removeItem(Site& site, std::string_view id);
// The store's items in the requested order; refused when the request does not cover them all.
util::Result<void> reorderItems(Site& site, const std::vector<std::string>& ids);

}  // namespace store
