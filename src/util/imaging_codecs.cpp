// Decoding and encoding with Debian's picture libraries: libjpeg-turbo (through its TurboJPEG
// interface, which scales while it decodes), libpng's simplified interface and libwebp. All three
// are the reference implementations of their formats, fast, and kept up to date for security.
#include <png.h>
#include <turbojpeg.h>
#include <webp/decode.h>
#include <webp/encode.h>

#include <memory>

#include "util/imaging.h"

namespace util::imaging {

namespace {

// The format is told only from the file's leading signature bytes, whatever follows them.
enum class Format { jpeg, png, webp, other };

Format formatOf(std::string_view file) {
    if (file.starts_with("\xFF\xD8\xFF")) return Format::jpeg;
    if (file.starts_with("\x89PNG\r\n\x1A\n")) return Format::png;
    // The length check guarantees bytes 8 to 11 exist; a RIFF file carries its form type there,
    // after a four-byte size field.
    if (file.size() >= 12 && file.starts_with("RIFF") && file.substr(8, 4) == "WEBP")
        return Format::webp;
    return Format::other;
}

const unsigned char* bytes(std::string_view file) {
    return reinterpret_cast<const unsigned char*>(file.data());
}

// Both sides must be positive, and the product is taken in 64 bits so that, say, 50000 by 50000
// (2.5 billion) is compared with maxPixels instead of overflowing int.
bool withinLimit(int width, int height) {
    return width > 0 && height > 0 && static_cast<std::int64_t>(width) * height <= maxPixels;
}

using Turbo = std::unique_ptr<void, decltype(&tjDestroy)>;

struct JpegHeader {
    int width = 0, height = 0;
};

// Reads only the header; the call requires subsampling and colour space outputs, which are then
// ignored.
std::optional<JpegHeader> jpegHeader(tjhandle handle, std::string_view file) {
    JpegHeader h;
    int subsampling = 0, colourspace = 0;
    if (tjDecompressHeader3(handle, bytes(file), file.size(), &h.width, &h.height, &subsampling,
                            &colourspace) != 0)
        return std::nullopt;
    return h;
}

std::optional<Size> pngSize(std::string_view file) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, file.data(), file.size())) return std::nullopt;
    // The size is copied out before png_image_free releases the reader's state.
    Size size{static_cast<int>(png.width), static_cast<int>(png.height)};
    png_image_free(&png);
    return size;
}

// Decodes at the smallest library scale that keeps the upright width at least minWidth, then
// applies the orientation; the result always has 3 RGB channels.
std::expected<Image, std::string> decodeJpeg(std::string_view file, int minWidth) {
    Turbo handle(tjInitDecompress(), tjDestroy);
    if (!handle) return std::unexpected("jpeg: no decoder");
    const auto header = jpegHeader(handle.get(), file);
    if (!header || !withinLimit(header->width, header->height))
        return std::unexpected("jpeg: unreadable or too large");
    // The smallest of the library's scales that still covers minWidth once the picture is upright.
    const int orientation = jpegOrientation(file);
    // Orientations 5 and above are treated as a quarter turn, so the stored height becomes the
    // width once shown.
    const int shownWidth = orientation >= 5 ? header->height : header->width;
    int count = 0;
    const tjscalingfactor* factors = tjGetScalingFactors(&count);
    Image image{header->width, header->height, 3, {}};
    // Starting from full size, a factor wins if it does not enlarge, covers minWidth and gives a
    // narrower stored width than the best so far. Example: 4000 by 3000, orientation 1, minWidth
    // 1000: 1/8 gives 500 and fails, 1/4 gives 1000 and is taken, so 1000 by 750 is decoded. If no
    // factor fits, full size stays.
    for (int i = 0; i < count; ++i) {
        const int w = TJSCALED(shownWidth, factors[i]);
        if (factors[i].num <= factors[i].denom && w >= minWidth &&
            TJSCALED(header->width, factors[i]) < image.width) {
            image.width = TJSCALED(header->width, factors[i]);
            image.height = TJSCALED(header->height, factors[i]);
        }
    }
    image.pixels.resize(static_cast<std::size_t>(image.width) * image.height * 3);
    // Pitch 0 lets TurboJPEG use width times three bytes per row, the layout the buffer was sized
    // for; passing the scaled width and height selects that scale.
    if (tjDecompress2(handle.get(), bytes(file), file.size(), image.pixels.data(), image.width, 0,
                      image.height, TJPF_RGB, TJFLAG_ACCURATEDCT) != 0)
        return std::unexpected(std::string("jpeg: ") + tjGetErrorStr2(handle.get()));
    return orient(image, orientation);
}

// PNG keeps its full size; alpha is kept only when the file has it, and the simplified interface
// converts grey or palette files to the RGB or RGBA asked for.
std::expected<Image, std::string> decodePng(std::string_view file) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, file.data(), file.size()))
        return std::unexpected(std::string("png: ") + png.message);
    const bool alpha = (png.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    Image image{static_cast<int>(png.width), static_cast<int>(png.height), alpha ? 4 : 3, {}};
    if (!withinLimit(image.width, image.height)) {
        png_image_free(&png);
        return std::unexpected("png: too large");
    }
    // The output format must be set before PNG_IMAGE_SIZE, which sizes the buffer from it; the
    // stride of 0 below means rows packed at width times channels.
    png.format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    image.pixels.resize(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, image.pixels.data(), 0, nullptr))
        return std::unexpected(std::string("png: ") + png.message);
    return image;
}

// Animated files are refused; the channel count follows the file's alpha flag, and the Into calls
// write straight into the image's buffer at the given stride, returning null on failure.
std::expected<Image, std::string> decodeWebP(std::string_view file) {
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(bytes(file), file.size(), &features) != VP8_STATUS_OK ||
        features.has_animation || !withinLimit(features.width, features.height))
        return std::unexpected("webp: unreadable, animated or too large");
    Image image{features.width, features.height, features.has_alpha ? 4 : 3, {}};
    image.pixels.resize(static_cast<std::size_t>(image.width) * image.height * image.channels);
    const int stride = image.width * image.channels;
    auto* decoded = image.channels == 4
                        ? WebPDecodeRGBAInto(bytes(file), file.size(), image.pixels.data(),
                                             image.pixels.size(), stride)
                        : WebPDecodeRGBInto(bytes(file), file.size(), image.pixels.data(),
                                            image.pixels.size(), stride);
    if (decoded == nullptr) return std::unexpected("webp: damaged");
    return image;
}

}  // namespace

// Sizes a picture from its header without decoding it, JPEG sizes upright; unknown formats,
// unreadable headers and sizes outside the pixel limit all give nullopt.
std::optional<Size> measure(std::string_view file) {
    std::optional<Size> size;
    switch (formatOf(file)) {
        case Format::jpeg: {
            Turbo handle(tjInitDecompress(), tjDestroy);
            if (const auto h = handle ? jpegHeader(handle.get(), file) : std::nullopt) {
                size = Size{h->width, h->height};
                // Swapping leaves the product unchanged, so the limit check below holds either
                // way.
                if (jpegOrientation(file) >= 5) std::swap(size->width, size->height);
            }
            break;
        }
        case Format::png:
            size = pngSize(file);
            break;
        case Format::webp: {
            Size s;
            if (WebPGetInfo(bytes(file), file.size(), &s.width, &s.height)) size = s;
            break;
        }
        case Format::other:
            break;
    }
    if (size && !withinLimit(size->width, size->height)) return std::nullopt;
    return size;
}

// Only JPEG decoding uses minWidth; PNG and WebP come back at full size.
std::expected<Image, std::string> decode(std::string_view file, int minWidth) {
    switch (formatOf(file)) {
        case Format::jpeg:
            return decodeJpeg(file, minWidth);
        case Format::png:
            return decodePng(file);
        case Format::webp:
            return decodeWebP(file);
        case Format::other:
            break;
    }
    return std::unexpected("not a JPEG, PNG or WebP picture");
}

// Encodes RGB or RGBA pixels, chosen by channel count, to a WebP held in a string, with quality
// passed to the library as given.
std::expected<std::string, std::string> encodeWebP(const Image& image, int quality) {
    WebPConfig config;
    if (!WebPConfigInit(&config)) return std::unexpected("webp: library version mismatch");
    config.quality = static_cast<float>(quality);
    // Method 2 takes a third of the time of the library's default (4) for files about 5% larger:
    // a first publish of hundreds of photos is minutes shorter.
    config.method = 2;
    WebPPicture picture;
    if (!WebPPictureInit(&picture)) return std::unexpected("webp: library version mismatch");
    picture.width = image.width;
    picture.height = image.height;
    const int stride = image.width * image.channels;
    // The import converts the pixels into buffers the picture owns, which is why the picture is
    // freed on every later path.
    const bool imported = image.channels == 4
                              ? WebPPictureImportRGBA(&picture, image.pixels.data(), stride)
                              : WebPPictureImportRGB(&picture, image.pixels.data(), stride);
    if (!imported) {
        WebPPictureFree(&picture);
        return std::unexpected("webp: out of memory");
    }
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &writer;
    const bool encoded = WebPEncode(&config, &picture) != 0;
    WebPPictureFree(&picture);
    std::string out;
    // The bytes are copied out before WebPMemoryWriterClear releases the writer's buffer.
    if (encoded) out.assign(reinterpret_cast<const char*>(writer.mem), writer.size);
    WebPMemoryWriterClear(&writer);
    if (!encoded) return std::unexpected("webp: encoding failed");
    return out;
}

}  // namespace util::imaging
