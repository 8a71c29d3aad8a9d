/*
 * Reads a JPEG's EXIF orientation by walking its marker segments into the TIFF directory of the
 * Exif segment, and applies that orientation by remapping pixels. Resizing uses a separable
 * Lanczos-3 filter. It first computes taps for each axis: the source start, count and normalised
 * weights of each output position. A horizontal pass then fills a float buffer, and a vertical
 * pass turns it back into bytes. Four-channel images are premultiplied by alpha before filtering
 * and divided back afterwards.
 */
#include "util/imaging.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace util::imaging {

namespace {

std::uint32_t bigEndian(std::string_view s, std::size_t at, int bytes) {
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v = v << 8 | static_cast<unsigned char>(s[at + i]);
    return v;
}

// TIFF data declares its own byte order, "II" for little-endian and "MM" for big-endian.
// Little-endian reads take the bytes from last to first.
std::uint32_t readTiff(std::string_view s, std::size_t at, int bytes, bool little) {
    if (!little) return bigEndian(s, at, bytes);
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(s[at + i]);
    return v;
}

// The orientation tag (0x0112) of the first image directory of an Exif segment's TIFF data.
int tiffOrientation(std::string_view tiff) {
    if (tiff.size() < 8) return 1;
    const bool little = tiff.starts_with("II");
    if (!little && !tiff.starts_with("MM")) return 1;
    // The offset of the first image directory, counted from the start of the TIFF data; it must
    // leave room for the two-byte entry count.
    const std::size_t dir = readTiff(tiff, 4, 4, little);
    if (dir > tiff.size() - 2) return 1;
    const std::size_t entries = readTiff(tiff, dir, 2, little);
    for (std::size_t i = 0; i < entries; ++i) {
        // Each directory entry is 12 bytes: the tag, type and count, then a short value held at
        // offset 8 of the entry.
        const std::size_t at = dir + 2 + i * 12;
        if (at + 12 > tiff.size()) return 1;
        if (readTiff(tiff, at, 2, little) != 0x0112) continue;
        const std::uint32_t value = readTiff(tiff, at + 8, 2, little);
        return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
    }
    return 1;
}

// Where output position i reads from, and how much, for one axis of a resize.
struct Taps {
    std::vector<int> first;      // the first source index of each output position
    std::vector<int> count;      // how many source positions it reads
    std::vector<float> weights;  // `span` weights for each output position
    int span = 0;
};

double lanczos3(double x) {
    x = std::abs(x);
    if (x < 1e-9) return 1;
    if (x >= 3) return 0;
    const double px = std::numbers::pi * x;
    return 3 * std::sin(px) * std::sin(px / 3) / (px * px);
}

// Shrinking 1000 to 250 gives scale 4, a radius of 12 source pixels and a span of 25. Enlarging
// keeps the radius at 3 and the span at 7.
Taps taps(int from, int to) {
    const double scale = static_cast<double>(from) / to;
    const double stretch = std::max(scale, 1.0);  // widen the filter when shrinking
    const double radius = 3 * stretch;
    Taps t;
    t.span = static_cast<int>(std::ceil(radius)) * 2 + 1;
    t.first.resize(to);
    t.count.resize(to);
    t.weights.assign(static_cast<std::size_t>(to) * t.span, 0.f);
    for (int i = 0; i < to; ++i) {
        // Pixel centres are matched: at scale 4, output 0 centres on source 2.0, between source
        // pixels 1 and 2.
        const double centre = (i + 0.5) * scale;
        const int lo = std::max(0, static_cast<int>(std::floor(centre - radius)));
        const int hi = std::min(from - 1, static_cast<int>(std::ceil(centre + radius)));
        // Near the edges the window is cut to the pixels that exist, and the cap at span keeps it
        // inside its row of weights.
        const int n = std::min(hi - lo + 1, t.span);
        double sum = 0;
        float* w = &t.weights[static_cast<std::size_t>(i) * t.span];
        for (int k = 0; k < n; ++k) {
            w[k] = static_cast<float>(lanczos3((lo + k + 0.5 - centre) / stretch));
            sum += w[k];
        }
        // Normalising makes each output's weights sum to 1, so flat areas keep their value even
        // where the window is cut at an edge.
        for (int k = 0; k < n; ++k) w[k] = static_cast<float>(w[k] / sum);
        t.first[i] = lo;
        t.count[i] = n;
    }
    return t;
}

std::uint8_t toByte(float v) {
    // Adding 0.5 before truncation rounds to nearest; the clamp absorbs the overshoot of the
    // filter's negative lobes.
    return static_cast<std::uint8_t>(std::clamp(v + 0.5f, 0.f, 255.f));
}

}  // namespace

int jpegOrientation(std::string_view file) {
    // Walks the segments after the start-of-image marker. Any malformed or truncated segment gives
    // 1 rather than an error.
    if (!file.starts_with("\xFF\xD8")) return 1;
    std::size_t at = 2;
    while (at + 4 <= file.size()) {
        if (static_cast<unsigned char>(file[at]) != 0xFF) return 1;
        const auto marker = static_cast<unsigned char>(file[at + 1]);
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9) return 1;  // the picture data starts: no Exif before
        const std::size_t length = bigEndian(file, at + 2, 2);
        // The length counts its own two bytes but not the marker, so the body is length - 2 bytes,
        // starting 4 bytes after the marker's 0xFF.
        if (length < 2 || at + 2 + length > file.size()) return 1;
        const std::string_view body = file.substr(at + 4, length - 2);
        if (marker == 0xE1 && body.starts_with(std::string_view("Exif\0\0", 6)))
            return tiffOrientation(body.substr(6));
        at += 2 + length;
    }
    return 1;
}

Image orient(const Image& image, int orientation) {
    if (orientation < 2 || orientation > 8) return image;
    const int w = image.width, h = image.height, c = image.channels;
    // Orientations 5 to 8 swap width and height. A 400x300 image with orientation 6 becomes
    // 300x400, and output (x, y) reads source (y, 299 - x).
    const bool turned = orientation >= 5;
    Image out{turned ? h : w, turned ? w : h, c, {}};
    out.pixels.resize(image.pixels.size());
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) {
            int sx = x, sy = y;
            switch (orientation) {
                case 2:
                    sx = w - 1 - x;
                    break;
                case 3:
                    sx = w - 1 - x, sy = h - 1 - y;
                    break;
                case 4:
                    sy = h - 1 - y;
                    break;
                case 5:
                    sx = y, sy = x;
                    break;
                case 6:
                    sx = y, sy = h - 1 - x;
                    break;
                case 7:
                    sx = w - 1 - y, sy = h - 1 - x;
                    break;
                case 8:
                    sx = w - 1 - y, sy = x;
                    break;
            }
            std::copy_n(&image.pixels[(static_cast<std::size_t>(sy) * w + sx) * c], c,
                        &out.pixels[(static_cast<std::size_t>(y) * out.width + x) * c]);
        }
    return out;
}

namespace {

// One pass along rows, then one down columns, with the channel count known to the compiler so
// that the inner loops unroll.
template <int C>
Image resample(const Image& image, int width, int height) {
    const Taps across = taps(image.width, width);
    std::vector<float> rows(static_cast<std::size_t>(width) * image.height * C);
    std::vector<float> row(static_cast<std::size_t>(image.width) * C);
    for (int y = 0; y < image.height; ++y) {
        const std::uint8_t* in8 = &image.pixels[static_cast<std::size_t>(y) * image.width * C];
        for (std::size_t i = 0; i < row.size(); ++i) row[i] = in8[i];
        // Alpha weighs the colour (premultiplied), undone at the end.
        if constexpr (C == 4)
            for (std::size_t p = 0; p < row.size(); p += 4)
                for (int k = 0; k < 3; ++k) row[p + k] *= row[p + 3] / 255.f;
        float* out = &rows[static_cast<std::size_t>(y) * width * C];
        for (int x = 0; x < width; ++x, out += C) {
            const float* w = &across.weights[static_cast<std::size_t>(x) * across.span];
            const float* in = row.data() + static_cast<std::size_t>(across.first[x]) * C;
            float sum[C] = {};
            for (int k = 0; k < across.count[x]; ++k, in += C)
                for (int ch = 0; ch < C; ++ch) sum[ch] += w[k] * in[ch];
            for (int ch = 0; ch < C; ++ch) out[ch] = sum[ch];
        }
    }

    const Taps down = taps(image.height, height);
    const std::size_t stride = static_cast<std::size_t>(width) * C;
    Image out{width, height, C, std::vector<std::uint8_t>(stride * height)};
    std::vector<float> line(stride);
    for (int y = 0; y < height; ++y) {
        std::ranges::fill(line, 0.f);
        const float* w = &down.weights[static_cast<std::size_t>(y) * down.span];
        for (int k = 0; k < down.count[y]; ++k) {
            // Each output row is a weighted sum of whole intermediate rows, so the vertical pass
            // runs through contiguous memory.
            const float* in = &rows[(down.first[y] + k) * stride];
            for (std::size_t i = 0; i < stride; ++i) line[i] += w[k] * in[i];
        }
        std::uint8_t* px = &out.pixels[y * stride];
        for (std::size_t i = 0; i < stride; i += C) {
            const float* p = &line[i];
            if constexpr (C == 4) {
                // Alpha is clamped before dividing, so filter overshoot cannot inflate colour. A
                // fully transparent result gets zero in its colour channels.
                const float alpha = std::clamp(p[3], 0.f, 255.f);
                for (int ch = 0; ch < 3; ++ch)
                    px[i + ch] = toByte(alpha > 0 ? p[ch] * 255.f / alpha : 0);
                px[i + 3] = toByte(alpha);
            } else {
                for (int ch = 0; ch < C; ++ch) px[i + ch] = toByte(p[ch]);
            }
        }
    }
    return out;
}

}  // namespace

Image resize(const Image& image, int width) {
    // The height keeps the aspect ratio, rounded and at least 1: 1000x750 resized to width 333
    // gives 249.75, rounded to 250.
    const int height = std::max(
        1, static_cast<int>(std::lround(static_cast<double>(image.height) * width / image.width)));
    if (width == image.width && height == image.height) return image;
    // Any channel count other than 4 is resampled as 3 channels.
    return image.channels == 4 ? resample<4>(image, width, height)
                               : resample<3>(image, width, height);
}

}  // namespace util::imaging
