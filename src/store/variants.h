#pragma once
// The forms a store's pictures are published in: each picture as WebP at a few widths, so that a
// phone loads no more than it shows, and with no metadata, so that no camera position or serial
// number is ever published. Each variant is made once per picture content and width and kept in
// the data folder's picture cache: a republish computes nothing new and uploads nothing new.
#include <expected>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/model.h"

namespace store {

// A stored picture as pages show it: the digest of its content, which names its variants, and
// its upright size.
struct PictureInfo {
    std::string key;  // 32 lowercase hexadecimal digits
    int width = 0;
    int height = 0;
};
// By image name. A picture that cannot be read is not in it, and pages show it as no picture.
using PictureSet = std::map<std::string, PictureInfo, std::less<>>;

inline constexpr int widestVariant = 1200;

// The widths made of a picture this wide: 360 and 720 where narrower, then its own width up to
// widestVariant.
std::vector<int> variantWidths(int width);
// "<key>-<width>.webp", the file's name in the cache and in a published store.
std::string variantName(std::string_view key, int width);
struct Variant {
    std::string key;
    int width = 0;
};
std::optional<Variant> parseVariantName(std::string_view name);

// The picture's key and upright size; nullopt when it is not a picture this program reads.
std::optional<PictureInfo> describePicture(std::string_view bytes);

// What is known of the pictures of every store, each file read once per run: a picture file never
// changes under its name, since every new picture is given a new name.
class PictureShelf {
  public:
    PictureSet describe(const std::filesystem::path& dataDir, const Site& site);

  private:
    std::mutex mu_;
    std::map<std::filesystem::path, std::optional<PictureInfo>> known_;
};

// Where the variants are kept: "picture-cache" in the data folder.
std::filesystem::path variantCacheFolder(const std::filesystem::path& dataDir);

// The cached file of a variant, made from the picture file first if it is not there yet; the
// picture is read only then.
std::expected<std::filesystem::path, std::string> variantFile(const std::filesystem::path& dataDir,
                                                              const std::filesystem::path& picture,
                                                              const PictureInfo& info, int width);

// Makes every variant of the store's pictures that the cache lacks, on every core. The first
// failure is the error.
std::expected<void, std::string> makeVariants(const std::filesystem::path& dataDir,
                                              const Site& site, const PictureSet& pictures);

}  // namespace store
