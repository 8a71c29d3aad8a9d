/*
 * Checks how store/images.h maps a store id and a picture file name to paths under the data
 * folder, and how it decodes a base64 data URL into bytes and an extension. Refused input gives
 * std::nullopt. The tables pair each input with either that or the expected path or value.
 */
#include <gtest/gtest.h>

#include "store/images.h"

namespace fs = std::filesystem;

// A plain id gets data/images/<id>, including an older id with non-ASCII letters and a space. An
// id with either kind of slash, a dot or dot-dot name, a trailing slash, a newline, an embedded
// NUL or nothing at all gets no folder. The std::string(pointer, length) forms keep the NUL inside
// the id, which a plain literal would cut off.
TEST(PictureFolders, AreNamedOnlyByPlainIds) {
    const fs::path data = "/data";
    const struct {
        std::string id;
        std::optional<fs::path> folder;
    } cases[] = {
        {"abcdefghijkl", data / "images" / "abcdefghijkl"},
        {"متجر قديم", data / "images" / "متجر قديم"},  // an older record's id
        {"../../etc", std::nullopt},
        {"a\\b", std::nullopt},
        {std::string("..\0", 3), std::nullopt},
        {std::string(".\0", 2), std::nullopt},
        {"a\nb", std::nullopt},
        {"", std::nullopt},
        {".", std::nullopt},
        {"..", std::nullopt},
        {"a/..", std::nullopt},
        {"a\\..", std::nullopt},
        {"a/", std::nullopt},
    };
    // Optionals are compared whole, so a refused id must give nullopt, not an empty path.
    for (const auto& c : cases) EXPECT_EQ(store::imageFolder(data, c.id), c.folder) << c.id;

    // The accepted name is ten lowercase letters with .webp. The refused names cover a parent
    // path, capitals, a gif extension, nine letters, a trailing slash and an extra suffix.
    EXPECT_EQ(store::imageFile(data, "s", "abcdefghij.webp"),
              data / "images" / "s" / "abcdefghij.webp");
    for (const char* name : {"../sites.json", "ABCDEFGHIJ.jpg", "abcdefghij.gif", "abcdefghi.jpg",
                             "abcdefghij.jpg/", "abcdefghij.jpg.tmp"})
        EXPECT_EQ(store::imageFile(data, "s", name), std::nullopt) << name;
    // A well-formed file name is still refused when the store id is "..", so the folder rule
    // applies to file paths too.
    EXPECT_EQ(store::imageFile(data, "..", "abcdefghij.jpg"), std::nullopt);
}

// Only data:image/ jpeg, png or webp with ;base64, is accepted, and jpeg gives the extension jpg.
// An empty payload decodes to no bytes, and CR and LF inside the payload are skipped. A payload
// without its padding ('QUI' lacking '=') is refused, as are any other image type and a leading
// space.
TEST(PictureUpload, DataUrlHeadsAndTheirExtensions) {
    const struct {
        std::string data;
        std::optional<std::string> bytes, extension;
    } cases[] = {
        {"data:image/jpeg;base64,QUJD", "ABC", "jpg"},
        {"data:image/png;base64,QUI=", "AB", "png"},
        {"data:image/webp;base64,", "", "webp"},
        {"data:image/png;base64,QU\r\nI=\n", "AB", "png"},
        {"data:image/png;base64,QUI", std::nullopt, std::nullopt},
        {"data:image/svg+xml;base64,QUJD", std::nullopt, std::nullopt},
        {" data:image/png;base64,QUJD", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        auto picture = store::parseDataURL(c.data);
        // ASSERT stops this test at the first row whose acceptance differs, because the lines
        // after it dereference both optionals.
        ASSERT_EQ(picture.has_value(), c.bytes.has_value()) << c.data;
        if (!picture) continue;
        EXPECT_EQ(picture->bytes, *c.bytes);
        EXPECT_EQ(picture->extension, *c.extension);
    }
}
