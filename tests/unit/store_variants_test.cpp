// The published forms of a store's pictures and their cache.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include <unistd.h>

#include "store/images.h"
#include "store/variants.h"
#include "util/embedded.h"

namespace fs = std::filesystem;

namespace {

// Each test gets its own temporary data folder, named by process id and a steady-clock tick so
// concurrent runs do not collide. The destructor removes the folder with everything the test wrote
// into it.
struct DataFolder {
    fs::path dir = fs::temp_directory_path() /
                   ("variants-" + std::to_string(::getpid()) + "-" +
                    std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    ~DataFolder() { fs::remove_all(dir); }
};

// Dereferences without a check, so the embedded bag.jpg must exist.
std::string samplePhoto() {
    return std::string(*util::embeddedFile("assets/samples/bag.jpg"));
}

// Lists the file names in the variant cache, sorted so they compare as a vector. A cache folder
// that was never made gives an empty list.
std::vector<std::string> cached(const fs::path& dataDir) {
    std::vector<std::string> names;
    if (fs::exists(store::variantCacheFolder(dataDir)))
        for (const auto& entry : fs::directory_iterator(store::variantCacheFolder(dataDir)))
            names.push_back(entry.path().filename().string());
    std::ranges::sort(names);
    return names;
}

}  // namespace

// Widths are 360, 720 and 1200, capped at the picture's own width, which is added when it falls
// between them: 1000 gives 360, 720, 1000, and a picture 360 wide or narrower gets only its own
// width (40 gives 40). A name is a 32-character lowercase hex key, a hyphen, a plain decimal width
// and .webp. Leading zeros, widths over 1200, uppercase hex, a key of the wrong length, path parts
// and a doubled hyphen are refused.
TEST(PictureVariants, WidthsAndNames) {
    const struct {
        int width;
        std::vector<int> widths;
    } cases[] = {
        {4000, {360, 720, 1200}},
        {1200, {360, 720, 1200}},
        {1000, {360, 720, 1000}},
        {720, {360, 720}},
        {500, {360, 500}},
        {360, {360}},
        {40, {40}},
    };
    for (const auto& c : cases) EXPECT_EQ(store::variantWidths(c.width), c.widths) << c.width;

    const std::string key = "0123456789abcdef0123456789abcdef";
    const auto parsed = store::parseVariantName(key + "-720.webp");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->key, key);
    EXPECT_EQ(parsed->width, 720);
    EXPECT_EQ(store::variantName(key, 720), key + "-720.webp");
    for (const std::string& name :
         {key + "-0720.webp", key + "-1201.webp", key + "-.webp", key + "-72x.webp",
          key + "-720.jpg", std::string("0123456789ABCDEF0123456789abcdef-720.webp"),
          key + "0-720.webp", "../" + key.substr(3) + "-720.webp", key + "-720.webp/",
          key + "--720.webp"})
        EXPECT_FALSE(store::parseVariantName(name)) << name;
}

// The same photo is saved twice and a non-picture once. describe leaves out the unreadable file
// and gives both copies of the photo one key, so makeVariants writes a single set for the two
// items.
TEST(PictureVariants, MadeOnceForEveryContentAndKeptWithoutMetadata) {
    DataFolder data;
    store::Site site;
    site.id = "shop00000001";
    const std::string photo = samplePhoto();
    auto first = store::saveImage(data.dir, site.id, photo, "jpg");
    auto same = store::saveImage(data.dir, site.id, photo, "jpg");  // the same photo again
    // saveImage accepts bytes that are not a picture. Only describe tells them apart.
    auto broken = store::saveImage(data.dir, site.id, "not a picture", "png");
    ASSERT_TRUE(first && same && broken);
    site.items = {store::Item{}, store::Item{}};
    site.items[0].images = {*first, *broken};
    site.items[1].images = {*same};

    store::PictureShelf shelf;
    const store::PictureSet pictures = shelf.describe(data.dir, site);
    ASSERT_EQ(pictures.size(), 2u);  // the broken one is left out
    const store::PictureInfo& info = pictures.at(*first);
    EXPECT_EQ(pictures.at(*same).key, info.key);
    // The embedded sample is 1000 by 1000, so its widths are 360, 720 and 1000.
    EXPECT_EQ(info.width, 1000);
    EXPECT_EQ(info.height, 1000);

    ASSERT_TRUE(store::makeVariants(data.dir, site, pictures));
    // Listed in string order, as cached() sorts, which puts -1000 before -360 and -720.
    const std::vector<std::string> want = {store::variantName(info.key, 1000),
                                           store::variantName(info.key, 360),
                                           store::variantName(info.key, 720)};
    EXPECT_EQ(cached(data.dir), want);  // one set for the two items, no leftover temporary file
    // The write time of the first variant is kept to prove the next run leaves it alone.
    const auto made = fs::last_write_time(store::variantCacheFolder(data.dir) / want[0]);

    // A second run, as a republish: nothing is made again.
    ASSERT_TRUE(store::makeVariants(data.dir, site, pictures));
    EXPECT_EQ(fs::last_write_time(store::variantCacheFolder(data.dir) / want[0]), made);
    EXPECT_EQ(cached(data.dir), want);

    // A variant the picture does not have is refused; one it has comes from the cache.
    const fs::path source = *store::imageFile(data.dir, site.id, *first);
    // 1200 is not among this picture's widths, so it is refused even though the source file
    // exists.
    EXPECT_FALSE(store::variantFile(data.dir, source, info, 1200));
    auto file = store::variantFile(data.dir, source, info, 360);
    ASSERT_TRUE(file) << file.error();
    std::ifstream in(*file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    // Variants are WebP files, which start with RIFF, and carry no EXIF block from the source
    // photo.
    EXPECT_TRUE(bytes.starts_with("RIFF"));
    EXPECT_EQ(bytes.find("EXIF"), std::string::npos);

    // The shelf answers from memory once it has read a file.
    fs::remove(*store::imageFile(data.dir, site.id, *first));
    // This shelf has already described the picture, so removing the source file changes nothing. A
    // fresh PictureShelf reads the disk and finds only the second copy.
    EXPECT_EQ(shelf.describe(data.dir, site).size(), 2u);
    EXPECT_EQ(store::PictureShelf().describe(data.dir, site).size(), 1u);
}
