// GET /preview/{id}/{path...}: the store's pages, style sheet, script and pictures as the
// published store answers them, below the preview prefix, from a sites.json written by hand.
#include <gtest/gtest.h>

#include "harness.h"

using apitest::Program;
using apitest::Session;
using apitest::writeText;

namespace {

constexpr char storeID[] = "prev00000001";
constexpr char picture[] = "abcdefghij.jpg";
const std::string pictureBytes =
    std::string("\xFF\xD8\xFF\xE0 not really a jpeg ", 21) + std::string(4000, 'x');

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

    void SetUp() override {
        const auto data = dir.path() / "PraluneVezed";
        writeText(data / "sites.json", sitesJSON);
        writeText(data / "images" / storeID / picture, pictureBytes);
        writeText(data / "images" / storeID / "ABCDEFGHIJ.jpg", pictureBytes);
        writeText(data / "abcdefghij.jpg", pictureBytes);
        program = std::make_unique<Program>(dir.path());
        ASSERT_TRUE(program->serving()) << program->errors();
        page = std::make_unique<Session>(*program);
    }

    apitest::Answer get(const std::string& rest, httplib::Headers headers = {}) {
        return page->get("/preview/" + std::string(storeID) + "/" + rest, std::move(headers));
    }
};

bool has(const std::string& s, std::string_view part) {
    return s.find(part) != std::string::npos;
}

}  // namespace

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
    EXPECT_TRUE(has(home.body, "<title>Souk &lt;b&gt;</title>"));
    EXPECT_TRUE(has(home.body, R"(href="/preview/prev00000001/assets/store-210noir.css")"));
    EXPECT_TRUE(has(home.body, R"(<img src="/preview/prev00000001/images/abcdefghij.jpg")"));
    EXPECT_FALSE(has(home.body, "Caché"));  // hidden items get no card
    EXPECT_TRUE(has(get("ar/").body, "<title>سوق</title>"));

    const auto shirt = get("p/shirt001/");
    EXPECT_TRUE(has(shirt.body, R"(value="s1" data-price="2000" data-max="-1" disabled>)"));
    EXPECT_TRUE(has(shirt.body, R"(value="m1" data-price="2200" data-max="3">)"));
    EXPECT_TRUE(has(shirt.body, "<bdi>-20%</bdi>"));
    EXPECT_TRUE(has(get("cart/").body, R"("shirt001":{"name":"Chemise")"));
}

TEST_F(Preview, ServesStoredPicturesOnlyByTheirName) {
    const auto ok = get(std::string("images/") + picture);
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(ok.header("Content-Type"), "image/jpeg");
    EXPECT_EQ(ok.body, pictureBytes);

    const std::string names[] = {
        "ABCDEFGHIJ.jpg", "abcdefghij.gif", "abcdefghi.jpg",       "abcdefghijk.jpg",
        "abcdefghij.JPG", "bcdefghijk.png", "..%2Fabcdefghij.jpg", "",
    };
    for (const auto& name : names) {
        const auto answer = get("images/" + name);
        EXPECT_EQ(answer.status, 404) << name;
        EXPECT_EQ(answer.body, "404 page not found\n") << name;
    }
    // The picture branch does not look the store up, but the folder is the store's own.
    EXPECT_EQ(page->get("/preview/nosuchstore1/images/abcdefghij.jpg").status, 404);
    EXPECT_EQ(page->get("/preview/../images/abcdefghij.jpg").status, 404);
    EXPECT_EQ(page->get("/preview/%2E%2E/images/abcdefghij.jpg").status, 404);
}

TEST_F(Preview, PicturesAnswerConditionalAndRangeRequests) {
    const std::string path = std::string("images/") + picture;
    const std::string modified = get(path).header("Last-Modified");
    ASSERT_FALSE(modified.empty());
    EXPECT_EQ(get(path, {{"If-Modified-Since", modified}}).status, 304);
    EXPECT_EQ(get(path, {{"If-Modified-Since", "Mon, 01 Jan 2001 00:00:00 GMT"}}).status, 200);
    const auto part = get(path, {{"Range", "bytes=0-3"}});
    EXPECT_EQ(part.status, 206);
    EXPECT_EQ(part.body, pictureBytes.substr(0, 4));
}

TEST_F(Preview, UnknownStoreAndGuard) {
    const auto unknown = page->get("/preview/nosuchstore1/");
    EXPECT_EQ(unknown.status, 404);
    EXPECT_EQ(unknown.body, "404 page not found\n");
    const std::string host = "127.0.0.1:" + std::to_string(program->port());
    EXPECT_EQ(page->raw("GET", "/preview/" + std::string(storeID) + "/", {{"Host", host}}).status,
              403);
}
