// Pictures read upright, resized and written as WebP without metadata.
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <array>

#include "util/imaging.h"

using namespace util::imaging;

namespace {

using Rgb = std::array<int, 3>;
constexpr Rgb red{230, 20, 20}, green{20, 200, 20}, blue{20, 20, 230}, white{250, 250, 250};

// 64 × 32 in four coloured quarters: red, green above; blue, white below.
Image quarters() {
    Image image{64, 32, 3, std::vector<std::uint8_t>(64 * 32 * 3)};
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x) {
            const Rgb& c = y < 16 ? (x < 32 ? red : green) : (x < 32 ? blue : white);
            for (int k = 0; k < 3; ++k) image.pixels[(y * 64 + x) * 3 + k] = c[k];
        }
    return image;
}

std::string jpeg(const Image& image) {
    tjhandle handle = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    EXPECT_EQ(tjCompress2(handle, image.pixels.data(), image.width, 0, image.height, TJPF_RGB, &out,
                          &size, TJSAMP_444, 95, 0),
              0);
    std::string bytes(reinterpret_cast<char*>(out), size);
    tjFree(out);
    tjDestroy(handle);
    return bytes;
}

// An Exif segment, placed right after the start marker, with the orientation and a text that
// stands for the camera's position.
std::string withExif(const std::string& file, int orientation) {
    const std::string secret = "GPS 36.7538N 3.0588E";
    std::string tiff = std::string("MM\0*\0\0\0\x08", 8);
    tiff += std::string("\0\x02", 2);  // two entries
    tiff += std::string("\x01\x12\0\x03\0\0\0\x01\0", 9) + char(orientation) + std::string(2, '\0');
    tiff += std::string("\x01\x0E\0\x02\0\0\0", 7) + char(secret.size() + 1) +
            std::string("\0\0\0\x26", 4);
    tiff += std::string(4, '\0') + secret + '\0';
    const std::string body = std::string("Exif\0\0", 6) + tiff;
    const std::size_t length = body.size() + 2;
    return file.substr(0, 2) + "\xFF\xE1" + char(length >> 8) + char(length & 0xFF) + body +
           file.substr(2);
}

Rgb at(const Image& image, int x, int y) {
    const std::size_t p = (static_cast<std::size_t>(y) * image.width + x) * image.channels;
    return {image.pixels[p], image.pixels[p + 1], image.pixels[p + 2]};
}

bool near(const Rgb& a, const Rgb& b) {
    for (int k = 0; k < 3; ++k)
        if (std::abs(a[k] - b[k]) > 24) return false;
    return true;
}

}  // namespace

TEST(Imaging, JpegsAreTurnedUprightAsTheirExifOrientationSays) {
    const std::string plain = jpeg(quarters());
    // Which quarter of the stored picture shows at each corner: top left, top right, bottom left,
    // bottom right.
    const struct {
        int orientation;
        Rgb corners[4];
    } cases[] = {
        {1, {red, green, blue, white}}, {2, {green, red, white, blue}},
        {3, {white, blue, green, red}}, {4, {blue, white, red, green}},
        {5, {red, blue, green, white}}, {6, {blue, red, white, green}},
        {7, {white, green, blue, red}}, {8, {green, white, red, blue}},
    };
    for (const auto& c : cases) {
        const std::string file = withExif(plain, c.orientation);
        EXPECT_EQ(jpegOrientation(file), c.orientation);
        const bool turned = c.orientation >= 5;
        const auto size = measure(file);
        ASSERT_TRUE(size);
        EXPECT_EQ(size->width, turned ? 32 : 64) << c.orientation;
        auto image = decode(file, 64);
        ASSERT_TRUE(image) << image.error();
        ASSERT_EQ(image->width, size->width);
        ASSERT_EQ(image->height, size->height);
        const int w = image->width - 4, h = image->height - 4;
        const Rgb seen[] = {at(*image, 3, 3), at(*image, w, 3), at(*image, 3, h), at(*image, w, h)};
        for (int k = 0; k < 4; ++k)
            EXPECT_TRUE(near(seen[k], c.corners[k])) << c.orientation << " " << k;
    }
    // Damaged Exif is no orientation, never a crash.
    std::string cut = withExif(plain, 6);
    cut[16] = '\x7F';  // the directory's offset points past the segment
    EXPECT_EQ(jpegOrientation(cut), 1);
    EXPECT_EQ(jpegOrientation(plain.substr(0, 3)), 1);
}

TEST(Imaging, WebPCarriesThePicturesPixelsAndNothingElse) {
    const std::string file = withExif(jpeg(quarters()), 6);
    auto image = decode(file, 64);
    ASSERT_TRUE(image);
    auto webp = encodeWebP(*image, 80);
    ASSERT_TRUE(webp) << webp.error();
    for (std::string_view meta : {"EXIF", "Exif", "XMP", "ICCP", "GPS"})
        EXPECT_EQ(webp->find(meta), std::string::npos) << meta;
    auto back = decode(*webp, 0);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(back->width, 32);
    EXPECT_EQ(back->height, 64);
    EXPECT_TRUE(near(at(*back, 3, 3), blue));
    EXPECT_EQ(measure(*webp)->width, 32);
}

TEST(Imaging, ResizingKeepsRatioFlatColourAndTransparentEdgesClean) {
    auto small = resize(quarters(), 16);
    EXPECT_EQ(small.width, 16);
    EXPECT_EQ(small.height, 8);
    // Inside a quarter, far from the edges between colours, no ringing changes the colour.
    EXPECT_TRUE(near(at(small, 1, 1), red));
    EXPECT_TRUE(near(at(small, 14, 6), white));

    // Opaque red beside fully transparent black: the red keeps its colour as it fades out.
    Image logo{40, 10, 4, std::vector<std::uint8_t>(40 * 10 * 4, 0)};
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x) {
            std::uint8_t* p = &logo.pixels[(y * 40 + x) * 4];
            p[0] = 230, p[1] = 20, p[2] = 20, p[3] = 255;
        }
    const Image shrunk = resize(logo, 15);
    ASSERT_EQ(shrunk.channels, 4);
    for (int x = 0; x < shrunk.width; ++x) {
        const std::uint8_t* p = &shrunk.pixels[(2 * shrunk.width + x) * 4];
        if (p[3] > 16) EXPECT_GT(p[0], 200) << "column " << x << " alpha " << int(p[3]);
    }
    auto webp = encodeWebP(shrunk, 80);
    ASSERT_TRUE(webp);
    EXPECT_EQ(decode(*webp, 0)->channels, 4);
}

TEST(Imaging, LargeJpegsAreDecodedAtAScaleThatStillCoversTheWidthAsked) {
    Image big{1600, 800, 3, std::vector<std::uint8_t>(1600 * 800 * 3, 128)};
    const std::string file = jpeg(big);
    EXPECT_EQ(decode(file, 360)->width, 400);    // a quarter
    EXPECT_EQ(decode(file, 720)->width, 800);    // a half
    EXPECT_EQ(decode(file, 1200)->width, 1200);  // three quarters
    EXPECT_EQ(decode(file, 1201)->width, 1400);  // seven eighths
    EXPECT_EQ(decode(file, 1401)->width, 1600);
    // Turned upright, the stored height is the width shown.
    EXPECT_EQ(decode(withExif(file, 6), 360)->width, 400);  // 800 wide upright: half covers 360
}

TEST(Imaging, WhatIsNotAReadablePictureIsRefused) {
    std::string huge = jpeg(quarters());
    // The frame header claims 30000 × 30000 pixels.
    const std::size_t frame = huge.find("\xFF\xC0");
    ASSERT_NE(frame, std::string::npos);
    huge[frame + 5] = '\x75', huge[frame + 6] = '\x30', huge[frame + 7] = '\x75',
                 huge[frame + 8] = '\x30';
    const std::string plain = jpeg(quarters());
    for (const std::string& file : {huge, plain.substr(0, 40), std::string("GIF89a"), std::string(),
                                    std::string("RIFF0000WEBPVP8 ")}) {
        EXPECT_FALSE(measure(file)) << file.size();
        EXPECT_FALSE(decode(file, 360)) << file.size();
    }
}
