#include <gtest/gtest.h>

#include "store/http_date.h"
#include "store/images.h"

namespace fs = std::filesystem;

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
    for (const auto& c : cases) EXPECT_EQ(store::imageFolder(data, c.id), c.folder) << c.id;

    EXPECT_EQ(store::imageFile(data, "s", "abcdefghij.webp"),
              data / "images" / "s" / "abcdefghij.webp");
    for (const char* name : {"../sites.json", "ABCDEFGHIJ.jpg", "abcdefghij.gif", "abcdefghi.jpg",
                             "abcdefghij.jpg/", "abcdefghij.jpg.tmp"})
        EXPECT_EQ(store::imageFile(data, "s", name), std::nullopt) << name;
    EXPECT_EQ(store::imageFile(data, "..", "abcdefghij.jpg"), std::nullopt);
}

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
        ASSERT_EQ(picture.has_value(), c.bytes.has_value()) << c.data;
        if (!picture) continue;
        EXPECT_EQ(picture->bytes, *c.bytes);
        EXPECT_EQ(picture->extension, *c.extension);
    }
}

TEST(HttpDates, WrittenAndReadInTheFixedForm) {
    using namespace std::chrono;
    const store::Seconds t{seconds(784'111'777)};
    EXPECT_EQ(store::httpDate(t), "Sun, 06 Nov 1994 08:49:37 GMT");
    EXPECT_EQ(store::httpDate(store::Seconds{}), "Thu, 01 Jan 1970 00:00:00 GMT");
    EXPECT_EQ(store::parseHttpDate("Sun, 06 Nov 1994 08:49:37 GMT"), t);
    EXPECT_EQ(
        store::parseHttpDate("Thu, 29 Feb 2024 23:59:59 GMT"),
        store::Seconds{sys_days{2024y / February / 29} + hours(23) + minutes(59) + seconds(59)});
    for (const store::Seconds s :
         {store::Seconds{seconds(1'700'000'000)}, store::Seconds{seconds(951'782'400)}})
        EXPECT_EQ(store::parseHttpDate(store::httpDate(s)), s);
    for (const char* bad : {"", "Sun, 06 Nov 1994 08:49:37 UTC", "Sun, 06 Nov 1994 08:49:37 gmt",
                            "Sunday, 06-Nov-94 08:49:37 GMT", "Sun Nov  6 08:49:37 1994",
                            "Xyz, 06 Nov 1994 08:49:37 GMT", "Sun, 06 Nox 1994 08:49:37 GMT",
                            "Fri, 30 Feb 2024 00:00:00 GMT", "Sun, 06 Nov 1994 24:00:00 GMT",
                            "Sun, 6 Nov 1994 08:49:37 GMT ", "Sun, 06 Nov 1994 08:49:3x GMT"})
        EXPECT_EQ(store::parseHttpDate(bad), std::nullopt) << bad;
}
