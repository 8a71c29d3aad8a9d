// GET /preview/{id}/{path...}: the store's pages, style sheet, script and pictures as the
// published store answers them, below the preview prefix, from a sites.json written by hand.
#include <gtest/gtest.h>

#include "harness.h"
#include "store/variants.h"
#include "util/embedded.h"

using apitest::Program;
using apitest::Session;
using apitest::writeText;

namespace {

// Matches the "id" in sitesJSON and the picture folder written in SetUp.
constexpr char storeID[] = "prev00000001";
// The name listed in shirt001's images.
constexpr char picture[] = "abcdefghij.jpg";
// Made on first use: the embedded files are not there yet while globals are made.
const std::string& pictureBytes() {
    static const std::string bytes(*util::embeddedFile("assets/samples/bag.jpg"));  // 1000 × 1000
    return bytes;
}
const std::string& pictureKey() {
    // Pages and variant addresses name a picture as "<key>-<width>.webp", so the tests build
    // expected names from this key.
    static const std::string key = store::describePicture(pictureBytes())->key;
    return key;
}

// French first, Arabic second; a hidden item, one with options and stock, one sold out.
const char* sitesJSON = R"([{"id":"prev00000001","title":"Souk <b>","theme":"noir","currency":"دج",
  "deliveryMode":"flat","deliveryFee":300,"langs":["fr","ar"],"wilayas":[16,9],
  "tr":{"ar":{"title":"سوق"}},
  "items":[
    {"id":"shirt001","name":"Chemise","price":2000,"oldPrice":2500,"images":["abcdefghij.jpg"],
     "options":[{"id":"s1","label":"S","variant":4,"stock":0},{"id":"m1","label":"M","price":2200,"variant":4,"stock":3}]},
    {"id":"sold0001","name":"Parfum","price":900,"options":[{"id":"p1","label":"","variant":5,"stock":0}]},
    {"id":"hidden01","name":"Caché","price":500,"hidden":true,"options":[{"id":"h1","label":""}]}
  ]}])";

class Preview : public testing::Test {
  protected:
    apitest::TempDir dir;
    std::unique_ptr<Program> program;
    std::unique_ptr<Session> page;

    // Data is written before the program starts so that it reads this hand-written sites.json at
    // start-up. The uppercase-named copy is requested by name later and must get 404.
    void SetUp() override {
        const auto data = dir.path() / "PraluneVezed";
        writeText(data / "sites.json", sitesJSON);
        writeText(data / "images" / storeID / picture, pictureBytes());
        writeText(data / "images" / storeID / "ABCDEFGHIJ.jpg", pictureBytes());
        writeText(data / "abcdefghij.jpg", pictureBytes());
        program = std::make_unique<Program>(dir.path());
        ASSERT_TRUE(program->serving()) << program->errors();
        page = std::make_unique<Session>(*program);
    }

    // Prefixes "/preview/prev00000001/" and sends the request with the session cookie.
    apitest::Answer get(const std::string& rest, httplib::Headers headers = {}) {
        return page->get("/preview/" + std::string(storeID) + "/" + rest, std::move(headers));
    }
};

// An empty `part` always matches, so cases with "" check only status and type.
bool has(const std::string& s, std::string_view part) {
    return s.find(part) != std::string::npos;
}

}  // namespace

// Without a trailing slash, "fr" and "p/shirt001" still resolve but "cart" does not. "en/" is not
// one of the store's languages, so it falls back to the first, French. Any .css name under assets
// gets the style sheet.
TEST_F(Preview, DispatchesEveryAddressOfThePublishedLayout) {
    const std::string html = "text/html; charset=utf-8";
    const struct {
        std::string path;
        int status;
        std::string type;
        std::string contains;
    } cases[] = {
        {"", 200, html, R"(<html lang="fr" dir="ltr">)"},
        {"index.html", 200, html, R"(class="t-noir pg-home")"},
        {"fr", 200, html, R"(<html lang="fr" dir="ltr">)"},
        {"fr/", 200, html, R"(data-base="/preview/prev00000001/")"},
        {"ar", 200, html, R"(<html lang="ar" dir="rtl">)"},
        {"ar/", 200, html, R"(data-base="/preview/prev00000001/ar/")"},
        {"en/", 200, html, R"(<html lang="fr" dir="ltr">)"},  // not a language of the store
        {"cart/", 200, html, R"(class="t-noir pg-cart")"},
        {"ar/cart/", 200, html, R"(<option value="9">09 - البليدة</option>)"},
        {"p/shirt001/", 200, html, R"(data-item="shirt001")"},
        {"p/shirt001", 200, html, R"(data-item="shirt001")"},
        {"ar/p/shirt001/", 200, html, R"(<html lang="ar" dir="rtl">)"},
        {"p/hidden01/", 200, html, R"(data-item="hidden01")"},
        {"p/sold0001/", 200, html, R"(<p class="soldout">)"},
        {"assets/store-210noir.css", 200, "text/css; charset=utf-8", "--brand:#c9a45c"},
        {"assets/anything.css", 200, "text/css; charset=utf-8", "--brand:#c9a45c"},
        {"fr/assets/x.css", 200, "text/css; charset=utf-8", ":root{"},
        {"assets/store-210noir.js", 200, "text/javascript; charset=utf-8", ""},
        {"p/nosuch01/", 404, "text/plain; charset=utf-8", ""},
        {"p/", 404, "text/plain; charset=utf-8", ""},
        {"cart", 404, "text/plain; charset=utf-8", ""},
        {"cart/index.html", 404, "text/plain; charset=utf-8", ""},
        {"assets/store.txt", 404, "text/plain; charset=utf-8", ""},
        {"about/", 404, "text/plain; charset=utf-8", ""},
        {"_headers", 404, "text/plain; charset=utf-8", ""},
    };
    for (const auto& c : cases) {
        const auto answer = get(c.path);
        EXPECT_EQ(answer.status, c.status) << c.path;
        EXPECT_EQ(answer.header("Content-Type"), c.type) << c.path;
        EXPECT_EQ(answer.header("Cache-Control"), "no-store") << c.path;
        EXPECT_TRUE(has(answer.body, c.contains)) << c.path;
        // Every 404 has the same plain body, wherever it comes from.
        if (c.status == 404) {
            EXPECT_EQ(answer.body, "404 page not found\n") << c.path;
        }
    }
}

TEST_F(Preview, PagesArePreviewPages) {
    const auto home = get("");
    EXPECT_TRUE(has(home.body, R"(data-preview="1")"));
    EXPECT_TRUE(has(home.body, R"(data-langs="fr,ar")"));
    EXPECT_FALSE(has(home.body, "rel=\"canonical\""));
    // The title "Souk <b>" is escaped in the page.
    EXPECT_TRUE(has(home.body, "<title>Souk &lt;b&gt;</title>"));
    EXPECT_TRUE(has(home.body, R"(href="/preview/prev00000001/assets/store-210noir.css")"));
    EXPECT_TRUE(
        has(home.body, "<img src=\"/preview/prev00000001/images/" + pictureKey() + "-1000.webp\""));
    // The hidden item still has its own page at p/hidden01/ (see the table above). It is only left
    // off the home page.
    EXPECT_FALSE(has(home.body, "Caché"));  // hidden items get no card
    EXPECT_TRUE(has(get("ar/").body, "<title>سوق</title>"));

    const auto shirt = get("p/shirt001/");
    // Option s1 has stock 0, so it gets data-max -1 and is disabled. Option m1 has stock 3 and its
    // own price of 2200 instead of the item's 2000.
    EXPECT_TRUE(has(shirt.body, R"(value="s1" data-price="2000" data-max="-1" disabled>)"));
    EXPECT_TRUE(has(shirt.body, R"(value="m1" data-price="2200" data-max="3">)"));
    // With oldPrice 2500 and price 2000, (2500 − 2000) / 2500 gives the 20 % shown.
    EXPECT_TRUE(has(shirt.body, "<bdi>-20%</bdi>"));
    EXPECT_TRUE(has(get("cart/").body, R"("shirt001":{"name":"Chemise")"));
}

TEST_F(Preview, ServesThePicturesVariantsOnlyByTheirNames) {
    const auto ok = get("images/" + pictureKey() + "-360.webp");
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(ok.header("Content-Type"), "image/webp");
    // The variant is decoded again to confirm it is really 360 wide, not the 1000-wide original.
    EXPECT_EQ(store::describePicture(ok.body)->width, 360);

    const std::string names[] = {
        picture,                             // the stored file itself is never a page's picture
        pictureKey() + "-1200.webp",         // wider than the picture
        pictureKey() + "-500.webp",          // not one of its widths
        std::string(32, 'a') + "-360.webp",  // no picture of the store
        "ABCDEFGHIJ.jpg",
        "..%2F" + pictureKey() + "-360.webp",
        "",
    };
    for (const auto& name : names) {
        const auto answer = get("images/" + name);
        EXPECT_EQ(answer.status, 404) << name;
        EXPECT_EQ(answer.body, "404 page not found\n") << name;
    }
    EXPECT_EQ(page->get("/preview/nosuchstore1/images/" + pictureKey() + "-360.webp").status, 404);
    // Unknown stores and paths that climb out of the prefix get 404 as well.
    EXPECT_EQ(page->get("/preview/../images/" + pictureKey() + "-360.webp").status, 404);
}

TEST_F(Preview, PicturesAnswerConditionalAndRangeRequests) {
    const std::string path = "images/" + pictureKey() + "-720.webp";
    // The first response's Last-Modified value is sent back, so the same time gives 304 and an
    // earlier time gives the full picture.
    const std::string modified = get(path).header("Last-Modified");
    ASSERT_FALSE(modified.empty());
    EXPECT_EQ(get(path, {{"If-Modified-Since", modified}}).status, 304);
    EXPECT_EQ(get(path, {{"If-Modified-Since", "Mon, 01 Jan 2001 00:00:00 GMT"}}).status, 200);
    const auto part = get(path, {{"Range", "bytes=0-3"}});
    EXPECT_EQ(part.status, 206);
    // Bytes 0 to 3 are the four-byte RIFF header that starts a WebP file.
    EXPECT_EQ(part.body, "RIFF");
}

TEST_F(Preview, UnknownStoreAndGuard) {
    const auto unknown = page->get("/preview/nosuchstore1/");
    EXPECT_EQ(unknown.status, 404);
    EXPECT_EQ(unknown.body, "404 page not found\n");
    const std::string host = "127.0.0.1:" + std::to_string(program->port());
    // Only Host is sent, with no cookie, so the preview sits behind the same guard as the rest and
    // answers 403.
    EXPECT_EQ(page->raw("GET", "/preview/" + std::string(storeID) + "/", {{"Host", host}}).status,
              403);
}
