#pragma once
// Pictures for published stores: JPEG, PNG and WebP read and turned upright, resized, and written
// as WebP with no metadata at all. Only imaging_codecs.cpp names the picture libraries, so that
// another platform can supply its own decoding and encoding; resizing is ours everywhere.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace util::imaging {

// A picture this large is refused before it is decoded: a few megabytes of file can claim
// gigabytes of pixels.
inline constexpr std::int64_t maxPixels = 40'000'000;

struct Size {
    int width = 0;
    int height = 0;
};

// Rows top to bottom; RGB, or RGBA with straight alpha.
struct Image {
    int width = 0;
    int height = 0;
    int channels = 3;
    std::vector<std::uint8_t> pixels;
};

// The size the picture is shown at, its orientation applied, from its header alone; nullopt for
// anything but a JPEG, PNG or WebP of at most maxPixels.
std::optional<Size> measure(std::string_view file);

// The whole picture, upright. A JPEG much wider than `minWidth` is decoded at a smaller scale
// that still covers it, which is several times faster than decoding it whole.
std::expected<Image, std::string> decode(std::string_view file, int minWidth);

// Lanczos-3 resampling to `width`, the height keeping the ratio; alpha is weighed so that
// transparent pixels lend no colour to their neighbours.
Image resize(const Image& image, int width);

// Lossy WebP at `quality` (0 to 100), with an alpha channel when the image has one.
std::expected<std::string, std::string> encodeWebP(const Image& image, int quality);

// The EXIF orientation of a JPEG (1 to 8); 1 when it has none or it cannot be read.
int jpegOrientation(std::string_view file);
// The image as an EXIF orientation says it is to be shown.
Image orient(const Image& image, int orientation);

}  // namespace util::imaging
