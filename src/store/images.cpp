/*
 * Turns uploaded data URLs into checked pictures, stores them as files in a per-store folder, and
 * keeps the store's logo, cover and item photo lists in step with those files. parseDataURL picks
 * the type from the URL head, decodes the rest and applies checkPicture. attachPicture then writes
 * the file through saveImage and records its name. Every path is built by imageFolder and
 * imageFile, which return nothing for a store id or name they reject. Files are deleted only
 * through dropUnused, after the record has stopped naming them, so a file still named anywhere
 * else in the store stays.
 */
#include "store/images.h"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>

#include "store/edit.h"
#include "util/base64.h"
#include "util/files.h"
#include "util/ids.h"
#include "util/patterns.h"
#include "util/text.h"

namespace store {

namespace fs = std::filesystem;

namespace {

// The picture type named by a data-URL head and the extension it is stored under.
struct PictureType {
    std::string_view head;
    std::string_view extension;
};
// The heads are distinct and none is a prefix of another, so their order does not change which one
// matches.
constexpr PictureType pictureTypes[] = {
    {"data:image/jpeg;base64,", "jpg"},
    {"data:image/png;base64,", "png"},
    {"data:image/webp;base64,", "webp"},
};

constexpr std::string_view invalidPicture = "صورة غير صالحة أو أكبر من 5MB";

// Only CR and LF are dropped, so Base64 wrapped over several lines still decodes. Every other
// character is passed on to the decoder unchanged.
std::string withoutLineBreaks(std::string_view text) {
    std::string kept;
    kept.reserve(text.size());
    for (char c : text)
        if (c != '\r' && c != '\n') kept += c;
    return kept;
}

}  // namespace

// A null value counts as read and leaves r as it was. Any other non-object is refused.
bool read(const util::json::Value& v, UploadRequest& r) {
    if (!v.is_object()) return v.is_null();
    return util::json::field(v, "data", r.data) && util::json::field(v, "target", r.target);
}

// The matched head alone decides the extension, so a file's extension follows the declared type
// rather than its bytes. For example, "data:image/webp;base64,…" is stored as a ".webp" file.
util::Result<Picture> parseDataURL(std::string_view data) {
    const auto type = std::ranges::find_if(
        pictureTypes, [&](const PictureType& t) { return data.starts_with(t.head); });
    if (type == std::end(pictureTypes)) return util::refuse(400, "صورة غير صالحة");
    auto bytes = util::base64::decode(withoutLineBreaks(data.substr(type->head.size())));
    if (!bytes) return util::refuse(400, std::string(invalidPicture));
    Picture picture{std::move(*bytes), std::string(type->extension)};
    // The size check runs after decoding, so the limit counts decoded bytes, not the longer Base64
    // text.
    if (auto checked = checkPicture(picture); !checked) return std::unexpected(checked.error());
    return picture;
}

// Exactly maxPictureBytes (5 242 880) passes; one byte more is refused.
util::Result<void> checkPicture(const Picture& picture) {
    if (picture.bytes.size() > maxPictureBytes)
        return util::refuse(400, std::string(invalidPicture));
    return {};
}

std::optional<fs::path> imageFolder(const fs::path& dataDir, std::string_view siteId) {
    if (!util::isPlainName(siteId)) return std::nullopt;
    return dataDir / "images" / fs::path(std::string(siteId));
}

std::optional<fs::path> imageFile(const fs::path& dataDir, std::string_view siteId,
                                  std::string_view name) {
    if (!util::isImageName(name)) return std::nullopt;
    auto folder = imageFolder(dataDir, siteId);
    if (!folder) return std::nullopt;
    return *folder / std::string(name);
}

std::expected<std::string, std::string> saveImage(const fs::path& dataDir, std::string_view siteId,
                                                  std::string_view bytes,
                                                  std::string_view extension) {
    // The random part makes the name new for each upload. The name must still pass isImageName
    // inside imageFile, otherwise no file is written.
    const std::string name = util::newID(10) + "." + std::string(extension);
    const auto file = imageFile(dataDir, siteId, name);
    if (!file) return std::unexpected("no picture folder for store " + std::string(siteId));
    std::error_code ec;
    fs::create_directories(file->parent_path(), ec);
    if (ec) return std::unexpected("mkdir " + file->parent_path().string() + ": " + ec.message());
    fs::permissions(file->parent_path(), fs::perms::owner_all, ec);
    auto written = util::replaceFile(*file, bytes);
    if (!written) return std::unexpected(written.error());
    return name;
}

// The set of used names is taken from the record as it stands at the call, so the caller must
// change the record first. attachPicture and deletePhoto both do that.
void dropUnused(const fs::path& dataDir, const Site& site, const std::vector<std::string>& names) {
    const auto used = allImages(site);
    for (const auto& name : names) {
        if (std::ranges::find(used, name) != used.end()) continue;
        std::error_code ignored;
        if (const auto file = imageFile(dataDir, site.id, name)) fs::remove(*file, ignored);
    }
}

void removeImageFolder(const fs::path& dataDir, std::string_view siteId) {
    std::error_code ignored;
    if (const auto folder = imageFolder(dataDir, siteId)) fs::remove_all(*folder, ignored);
}

util::Result<void> attachPicture(const fs::path& dataDir, Site& site, std::string_view target,
                                 const Picture& picture) {
    // "logo" and "cover" are checked before any item lookup, so an item whose id is "logo" or
    // "cover" cannot be targeted here.
    const bool storePicture = target == "logo" || target == "cover";
    Item* item = storePicture ? nullptr : findItem(site, target);
    if (!storePicture && !item) return util::refuse(404, std::string(itemNotFound));
    // The photo limit is checked before saving, so an item that already has 8 photos gets no stray
    // file.
    if (item && item->images.size() >= maxPhotos)
        return util::refuse(400, fmt::format("الحد الأقصى {} صور للمنتج", maxPhotos));
    auto name = saveImage(dataDir, site.id, picture.bytes, picture.extension);
    // On a failed write the record is left untouched.
    if (!name) return util::refuse(500, name.error());
    if (item) {
        item->images.push_back(std::move(*name));
        return {};
    }
    std::string& slot = target == "logo" ? site.logo : site.cover;
    // The old logo or cover file is deleted only if the cover, the logo or an item photo does not
    // still use the same name.
    const std::string previous = std::exchange(slot, std::move(*name));
    dropUnused(dataDir, site, {previous});
    return {};
}

util::Result<void> deletePhoto(const fs::path& dataDir, Site& site, std::string_view itemId,
                               std::string_view name) {
    Item* item = findItem(site, itemId);
    if (!item || std::ranges::find(item->images, name) == item->images.end())
        return util::refuse(404, "الصورة غير موجودة");
    // Every occurrence is erased. The file is then kept only if another item, the logo or the
    // cover still names it.
    std::erase(item->images, name);
    dropUnused(dataDir, site, {std::string(name)});
    return {};
}

}  // namespace store
