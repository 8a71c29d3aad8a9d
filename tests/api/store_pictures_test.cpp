// Uploading, deleting and serving pictures through the local API.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "store_fixture.h"

using storetest::quoted;
using storetest::StoreTest;
using storetest::Value;

namespace {

// Largest accepted decoded size, 5 × 1024 × 1024 bytes; the limit is inclusive, so an upload of
// exactly this many bytes is stored and one byte more is refused.
constexpr std::size_t limit = 5'242'880;
// Exact body of every refused static path, so a refusal reads the same whatever the path held.
const std::string notFound = "404 page not found\n";

// Returns only the permission bits, for example 0600; `st` is zero-initialised, so a path that
// cannot be stat-ed yields 0 and fails the comparison instead of reading garbage.
unsigned mode(const std::filesystem::path& path) {
    struct stat st {};
    stat(path.c_str(), &st);
    return st.st_mode & 0777;
}

}  // namespace

// Each test starts with a new store and one saved item named "n"; `id` and `item` hold their ids,
// and `item` doubles as an upload target that appends photos to that item.
class Pictures : public StoreTest {
  protected:
    std::string id;
    std::string item;

    void SetUp() override {
        StoreTest::SetUp();
        id = createStore();
        item = saveItem(id, R"({"name":"n"})");
    }

    // Sends `data` verbatim inside the JSON body, so malformed data URLs reach the server exactly
    // as written; the target defaults to the store's logo.
    apitest::Answer uploadData(const std::string& data, const std::string& target = "logo") {
        return post("/api/sites/" + id + "/images",
                    R"({"target":)" + quoted(target) + R"(,"data":)" + quoted(data) + "}");
    }
};

// Faults in the head (the type, the base64 marker, or the head itself) get one message; faults in
// the payload or its size get the other, longer one.
TEST_F(Pictures, RefusesWhatIsNotAnAcceptedPicture) {
    const std::string invalid = "صورة غير صالحة";
    const std::string invalidOrLarge = "صورة غير صالحة أو أكبر من 5MB";
    // `message` is a reference, which is sound because `invalid` and `invalidOrLarge` outlive the
    // array.
    const struct {
        const char* what;
        std::string data;
        const std::string& message;
    } cases[] = {
        {"gif", "data:image/gif;base64,R0lG", invalid},
        {"upper-case type", "data:image/JPEG;base64,QUJD", invalid},
        {"no base64 marker", "data:image/png,QUJD", invalid},
        {"no head", "QUJD", invalid},
        {"empty", "", invalid},
        {"missing padding", "data:image/png;base64,QUI", invalidOrLarge},
        {"character outside the alphabet", "data:image/png;base64,QU-D", invalidOrLarge},
        {"URL-safe alphabet", "data:image/png;base64,__8=", invalidOrLarge},
        {"blank inside", "data:image/png;base64,QU JD", invalidOrLarge},
        {"unused bits set", "data:image/png;base64,QR==", invalidOrLarge},
        {"one byte over the limit", storetest::dataURL("jpeg", std::string(limit + 1, 'x')),
         invalidOrLarge},
    };
    // "QR==" decodes one byte from 12 bits: Q=010000, R=010001; the trailing 4 bits 0001 are
    // non-zero, so it is refused. "QUI" is 3 characters, not a multiple of 4.
    for (const auto& c : cases) {
        auto answer = uploadData(c.data);
        EXPECT_EQ(answer.status, 400) << c.what;
        EXPECT_EQ(answer.json()["error"], c.message) << c.what;
    }
    // About 8 MiB of base64 would decode to 6'291'456 bytes, but the answer carries the generic
    // request message, so this body is refused as a request before it is read as a picture.
    const std::string oversized =
        R"({"target":"logo","data":")" + std::string(8'388'608, 'A') + "\"}";
    auto tooLong = post("/api/sites/" + id + "/images", oversized);
    EXPECT_EQ(tooLong.status, 400);
    EXPECT_EQ(tooLong.json()["error"], "طلب غير صالح");
    // No refusal may leave a file behind or set the logo.
    EXPECT_TRUE(files(id).empty());
    EXPECT_EQ(store(id)["logo"], "");
}

// Every case targets the item, so each upload appends a new name to its photo list.
TEST_F(Pictures, StoresTheBytesAsSent) {
    const std::string largest(limit, '\xff');
    const struct {
        const char* what;
        std::string data;
        std::string bytes;
        const char* extension;
    } cases[] = {
        {"exactly the limit", storetest::dataURL("jpeg", largest), largest, ".jpg"},
        {"png", storetest::dataURL("png", "\x89PNG"), "\x89PNG", ".png"},
        {"webp", storetest::dataURL("webp", "RIFF"), "RIFF", ".webp"},
        {"line breaks skipped", "data:image/jpeg;base64,QUJD\r\nREVG\nR0g=", "ABCDEFGH", ".jpg"},
    };
    Value names = Value::array();
    for (const auto& c : cases) {
        auto answer = uploadData(c.data, item);
        ASSERT_EQ(answer.status, 200) << c.what << answer.body;
        // The answer carries the updated store, and the newest photo is the last entry of the
        // item's list.
        const std::string name = answer.json()["store"]["items"][0]["images"].back();
        names.push_back(name);
        EXPECT_TRUE(name.ends_with(c.extension)) << c.what;
        // Generated names are 10 characters plus the extension, for example 10 + 4 = 14 for
        // ".jpg".
        EXPECT_EQ(name.size(), 10 + std::string_view(c.extension).size()) << c.what;
        EXPECT_EQ(apitest::readText(imagesDir(id) / name), c.bytes) << c.what;
        // Each picture file is readable and writable by its owner only, and the store's folder
        // below is owner-only as well.
        EXPECT_EQ(mode(imagesDir(id) / name), 0600u);
    }
    EXPECT_EQ(mode(imagesDir(id)), 0700u);
    EXPECT_EQ(store(id)["items"][0]["images"], names);  // appended in upload order
}

TEST_F(Pictures, AnItemTakesEightPhotos) {
    // Eight uploads fill the item; the ninth is refused and writes no file.
    for (int i = 0; i < 8; ++i) ASSERT_EQ(upload(id, item, "p" + std::to_string(i)).status, 200);
    auto ninth = upload(id, item, "p8");
    EXPECT_EQ(ninth.status, 400);
    EXPECT_EQ(ninth.json()["error"], "الحد الأقصى 8 صور للمنتج");
    EXPECT_EQ(files(id).size(), 8u);
    EXPECT_EQ(store(id)["items"][0]["images"].size(), 8u);

    // A target must equal an item id, or exactly "logo" or "cover". Case variants and an unknown
    // 8-character id fall through to the item lookup and get its 404.
    for (const char* target : {"", "zzzzzzzz", "Logo", "COVER"}) {
        auto answer = upload(id, target, "x");
        EXPECT_EQ(answer.status, 404) << target;
        EXPECT_EQ(answer.json()["error"], "المنتج غير موجود") << target;
    }
    EXPECT_EQ(files(id).size(), 8u);
}

TEST_F(Pictures, LogoAndCoverReplaceTheirPicture) {
    ASSERT_EQ(upload(id, "logo", "old logo").status, 200);
    const std::string oldLogo = store(id)["logo"];
    ASSERT_EQ(upload(id, "logo", "new logo").status, 200);
    const std::string newLogo = store(id)["logo"];
    EXPECT_NE(newLogo, oldLogo);
    // Replacing a picture deletes the old file once nothing refers to it.
    EXPECT_EQ(files(id), std::set<std::string>{newLogo});  // the old file is gone

    // The same picture again, as the cover: a new name, and both files stay while both are used.
    ASSERT_EQ(upload(id, "cover", "new logo").status, 200);
    const auto s = store(id);
    EXPECT_NE(s["cover"], newLogo);
    // The folder holds exactly the names the store refers to: here the logo and the cover, which
    // got its own name although its bytes match the logo's.
    EXPECT_EQ(files(id), storetest::usedNames(s));
    EXPECT_EQ(files(id).size(), 2u);

    // A replaced logo that an item also shows keeps its file.
    startWith([&] {
        // The item also lists the current logo's name, so the next logo upload must keep that
        // file.
        auto sites = sitesFile();
        sites[0]["items"][0]["images"].push_back(newLogo);
        return util::json::encode(sites);
    }());
    ASSERT_EQ(upload(id, "logo", "third logo").status, 200);
    EXPECT_EQ(files(id), storetest::usedNames(store(id)));
    // Three files remain: the cover, the old logo still shown by the item, and the new logo.
    EXPECT_EQ(files(id).size(), 3u);
}

TEST_F(Pictures, DeletingAPhotoTakesEveryOccurrence) {
    ASSERT_EQ(upload(id, item, "twice").status, 200);
    ASSERT_EQ(upload(id, item, "other").status, 200);
    ASSERT_EQ(upload(id, "cover", "cover").status, 200);
    auto s = store(id);
    const std::string twice = s["items"][0]["images"][0];
    const std::string other = s["items"][0]["images"][1];
    const std::string cover = s["cover"];
    startWith([&] {
        auto sites = sitesFile();
        // The item lists `twice` at two positions and also shows the store's cover, which tests
        // one deletion that removes several entries.
        sites[0]["items"][0]["images"] = {twice, other, twice, cover};
        return util::json::encode(sites);
    }());
    const std::string base = "/api/sites/" + id + "/items/";

    auto answer = post(base + item + "/images/" + twice + "/delete");
    ASSERT_EQ(answer.status, 200) << answer.body;
    // Both entries for `twice` go in one call, and its file is removed because nothing else refers
    // to it.
    EXPECT_EQ(answer.json()["store"]["items"][0]["images"], Value({other, cover}));
    EXPECT_FALSE(std::filesystem::exists(imagesDir(id) / twice));

    // The photo that is also the cover leaves the item; its file stays.
    ASSERT_EQ(post(base + item + "/images/" + cover + "/delete").status, 200);
    EXPECT_TRUE(std::filesystem::exists(imagesDir(id) / cover));
    EXPECT_EQ(files(id), storetest::usedNames(store(id)));

    // All three refusals share one message: a name already removed, an unknown item, and the
    // cover, which is no longer in the item's list although the store still uses it.
    const struct {
        const char* what;
        std::string path;
    } missing[] = {
        {"photo no longer there", base + item + "/images/" + twice + "/delete"},
        {"unknown item", base + "zzzzzzzz/images/" + other + "/delete"},
        {"the store's cover", base + item + "/images/" + cover + "/delete"},
    };
    for (const auto& m : missing) {
        auto refused = post(m.path);
        EXPECT_EQ(refused.status, 404) << m.what;
        EXPECT_EQ(refused.json()["error"], "الصورة غير موجودة") << m.what;
    }
    // The refused deletions leave sites.json in place.
    EXPECT_TRUE(std::filesystem::exists(dataDir() / "sites.json"));
}

TEST_F(Pictures, AFailedWriteRecordsNothing) {
    // A file where the store's folder should be makes the folder impossible to create.
    apitest::writeText(imagesDir(id), "not a folder");
    auto answer = upload(id, "logo", "x");
    EXPECT_EQ(answer.status, 500);
    const std::string message = answer.json()["error"];
    // The server error names the folder it failed to create.
    EXPECT_NE(message.find(imagesDir(id).string()), std::string::npos) << message;
    // The failed write records no logo.
    EXPECT_EQ(store(id)["logo"], "");
}

TEST_F(Pictures, ServedAsStaticFiles) {
    // The fourth argument picks the picture type, which decides the served Content-Type.
    ASSERT_EQ(upload(id, "logo", "0123456789", "png").status, 200);
    const std::string name = store(id)["logo"];
    const std::string path = "/images/" + id + "/" + name;

    auto whole = get(path);
    ASSERT_EQ(whole.status, 200);
    EXPECT_EQ(whole.body, "0123456789");
    EXPECT_EQ(whole.header("Content-Type"), "image/png");
    EXPECT_EQ(whole.header("Cache-Control"), "max-age=86400");
    const std::string modified = whole.header("Last-Modified");
    // Last-Modified is an HTTP date in GMT, and it is reused below as the exact validator.
    ASSERT_TRUE(modified.ends_with(" GMT")) << modified;

    // For the 10-byte body "0123456789": bytes=2-4 gives "234"; bytes=-3 gives the last three,
    // "789"; a range starting at 20, past the end, gives 416. An If-Modified-Since date that does
    // not parse is ignored, so the full body is sent.
    const struct {
        const char* what;
        httplib::Headers headers;
        int status;
        std::string body;
    } cases[] = {
        {"range", {{"Range", "bytes=2-4"}}, 206, "234"},
        {"suffix range", {{"Range", "bytes=-3"}}, 206, "789"},
        {"unsatisfiable range", {{"Range", "bytes=20-30"}}, 416, ""},
        {"not modified", {{"If-Modified-Since", modified}}, 304, ""},
        {"modified since",
         {{"If-Modified-Since", "Mon, 01 Jan 2001 00:00:00 GMT"}},
         200,
         "0123456789"},
        {"bad date ignored", {{"If-Modified-Since", "yesterday"}}, 200, "0123456789"},
        {"unmodified since", {{"If-Unmodified-Since", modified}}, 200, "0123456789"},
        {"changed since", {{"If-Unmodified-Since", "Mon, 01 Jan 2001 00:00:00 GMT"}}, 412, ""},
    };
    for (const auto& c : cases) {
        // `page->get` sends request headers; the plain `get` helper is used where none are needed.
        auto answer = page->get(path, c.headers);
        EXPECT_EQ(answer.status, c.status) << c.what;
        EXPECT_EQ(answer.body, c.body) << c.what;
    }
    // The Content-Range total is the whole file length, 10.
    EXPECT_EQ(page->get(path, {{"Range", "bytes=2-4"}}).header("Content-Range"), "bytes 2-4/10");
}

TEST_F(Pictures, NoPathLeavesTheStoresFolder) {
    ASSERT_EQ(upload(id, "logo", "logo").status, 200);
    const std::string logo = store(id)["logo"];
    const std::string other = createStore();
    ASSERT_EQ(upload(other, "cover", "secret").status, 200);
    const std::string otherCover = store(other)["cover"];
    // Files an outside path could reach: in the data folder, the images folder, and a name that
    // differs from a real picture only by case.
    apitest::writeText(dataDir() / "images" / "abcdefghij.jpg", "loose");
    apitest::writeText(imagesDir(id) / "ABCDEFGHIJ.jpg", "upper");
    apitest::writeText(imagesDir(id) / "abcdefghij.jpg.tmp", "tmp");

    // The paths cover encoded and plain dot segments, encoded slashes and backslashes, another
    // store's picture reached through this store's folder, case variants, a temporary suffix, a
    // trailing slash and an encoded NUL.
    const std::string cases[] = {
        "/images/" + id + "/..",
        "/images/" + id + "/%2E%2E",
        "/images/" + id + "/..%2Fsites.json",
        "/images/" + id + "/..%2F..%2Fsites.json",
        "/images/" + id + "/..%5C..%5Csites.json",
        "/images/" + id + "/%2E%2E%2F" + other + "%2F" + otherCover,
        "/images/" + id + "/" + otherCover,
        "/images/" + id + "/sites.json",
        "/images/" + id + "/config.json",
        "/images/" + id + "/ABCDEFGHIJ.jpg",
        "/images/" + id + "/abcdefghij.jpg.tmp",
        "/images/" + id + "/abcdefghij.JPG",
        "/images/" + id + "/abcdefghij.jpg",  // a well-formed name without a file
        "/images/..%2Fimages/abcdefghij.jpg",
        "/images/../abcdefghij.jpg",
        "/images/%2E%2E/sites.json",
        "/images/./abcdefghij.jpg",
        "/images/nosuchstore0/" + logo,
        "/images/" + id + "/" + logo + "/",
        "/images/" + id + "/" + logo + "%00.txt",
    };
    for (const auto& path : cases) {
        auto answer = get(path);
        EXPECT_EQ(answer.status, 404) << path;
        EXPECT_EQ(answer.body, notFound) << path;
    }
    // Each real name is still served, and only from its own store's folder.
    EXPECT_EQ(get("/images/" + id + "/" + logo).body, "logo");
    EXPECT_EQ(get("/images/" + other + "/" + otherCover).body, "secret");
}
