#pragma once
// A store's pictures: files named by random image names in the store's own folder under
// images/ in the data folder. The records refer to them by name only.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/model.h"
#include "util/failure.h"

namespace store {

inline constexpr std::size_t maxPictureBytes = 5'242'880;
inline constexpr std::size_t maxPhotos = 8;

struct Picture {
    std::string bytes;
    std::string extension;  // jpg, png or webp
};

struct UploadRequest {
    std::string data;    // a data URL
    std::string target;  // "logo", "cover" or an item id
};
bool read(const util::json::Value& v, UploadRequest& r);

// An uploaded picture: "data:image/<jpeg|png|webp>;base64," and strict standard Base64 with
// padding (line breaks skipped), passing checkPicture once decoded.
util::Result<Picture> parseDataURL(std::string_view data);
// What every picture is held to before it is stored, uploaded or imported: at most
// maxPictureBytes.
util::Result<void> checkPicture(const Picture& picture);

// The store's picture folder, named by its id; nullopt for an id that is not a plain name, so that
// no id can lead outside images/ or into another store's folder.
std::optional<std::filesystem::path> imageFolder(const std::filesystem::path& dataDir,
                                                 std::string_view siteId);
// The file of a picture; nullopt unless the name is an image name and the id names a folder.
std::optional<std::filesystem::path> imageFile(const std::filesystem::path& dataDir,
                                               std::string_view siteId, std::string_view name);

// Stores a new picture file and gives its name, or the system's error text.
std::expected<std::string, std::string> saveImage(const std::filesystem::path& dataDir,
                                                  std::string_view siteId, std::string_view bytes,
                                                  std::string_view extension);
// Deletes the files of those names that the store no longer uses. Failures are ignored.
void dropUnused(const std::filesystem::path& dataDir, const Site& site,
                const std::vector<std::string>& names);
// Removes the store's whole picture folder; errors, a missing folder included, are ignored.
void removeImageFolder(const std::filesystem::path& dataDir, std::string_view siteId);

// Stores the picture as the logo, the cover or the last photo of the item named by target.
util::Result<void> attachPicture(const std::filesystem::path& dataDir, Site& site,
                                 std::string_view target, const Picture& picture);
// Takes every occurrence of the photo out of the item and lets go of its file.
util::Result<void> deletePhoto(const std::filesystem::path& dataDir, Site& site,
                               std::string_view itemId, std::string_view name);

}  // namespace store
