// Creating, reading, deleting and setting up stores through the local API.
#include <gtest/gtest.h>

#include "store_fixture.h"

using storetest::quoted;
using storetest::StoreTest;
using storetest::Value;

namespace {

// Announcement each new store is expected to start with.
const std::string announcement = "الدفع عند الاستلام · التوصيل إلى جميع الولايات";

// Concatenates `text` `n` times; `n` ≤ 0 gives an empty string. The repeated text is often a
// multi-byte letter, so lengths below count letters, not bytes.
std::string repeat(const std::string& text, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += text;
    return out;
}

}  // namespace

class Sites : public StoreTest {};

// Titles are clipped to 80 letters: 100 "س" (200 bytes) become 80 (160 bytes). A title made only
// of blanks, including a no-break space and a tab, falls back to the default title. An unknown
// theme becomes "classic". Samples that are absent or null give 8 sample items, and keys like
// "items" and "id" in the body are ignored.
TEST_F(Sites, CreateFillsTheNewRecord) {
    const struct {
        const char* what;
        std::string body;
        std::string title, theme;
        std::size_t items;
    } cases[] = {
        {"plain", R"({"title":"Souk","theme":"noir","samples":false})", "Souk", "noir", 0},
        {"100 Arabic letters", R"({"title":")" + repeat("س", 100) + R"(","samples":false})",
         repeat("س", 80), "classic", 0},
        {"blank title", R"({"title":" \u00a0\t ","theme":"nope","samples":false})", "متجري",
         "classic", 0},
        {"samples absent", R"({"title":"s"})", "s", "classic", 8},
        {"samples null", R"({"title":"s","samples":null})", "s", "classic", 8},
        {"unread keys", R"({"title":"s","samples":false,"items":[1],"id":"x"})", "s", "classic", 0},
    };
    for (const auto& c : cases) {
        auto answer = post("/api/sites", c.body);
        ASSERT_EQ(answer.status, 200) << c.what << answer.body;
        const auto view = answer.json();
        const auto& s = view["store"];
        EXPECT_EQ(s["title"], c.title) << c.what;
        EXPECT_EQ(s["theme"], c.theme) << c.what;
        EXPECT_EQ(s["items"].size(), c.items) << c.what;
        // Generated store ids are 12 characters long.
        EXPECT_EQ(s["id"].get<std::string>().size(), 12u);
        EXPECT_EQ(s["currency"], "دج");
        EXPECT_EQ(s["deliveryMode"], "free");
        EXPECT_EQ(s["langs"], Value::array({"ar"}));
        EXPECT_EQ(s["announcement"], announcement);
        EXPECT_EQ(s["createdAt"], s["updatedAt"]);
        // A new store is reported as `dirty`.
        EXPECT_EQ(view["dirty"], true);
    }
    // Every store is in sites.json, in creation order.
    const auto stored = sitesFile();
    // One record per case, and the first created is first in the file.
    ASSERT_EQ(stored.size(), std::size(cases));
    EXPECT_EQ(stored[0]["title"], "Souk");
}

// Every store path here names a store that does not exist, so a 400 instead of a 404 shows the
// body is checked first. Wrong JSON types, a non-integer price, over-long strings and a non-object
// body are all refused alike.
TEST_F(Sites, BadBodiesAreRefusedBeforeAnyLookup) {
    const std::string longTitle = R"({"title":")" + std::string(16'384, 'a') + R"("})";
    const struct {
        std::string path, body;
    } cases[] = {
        {"/api/sites", ""},
        {"/api/sites", "{"},
        {"/api/sites", longTitle},
        {"/api/sites", R"({"title":5})"},
        {"/api/sites", R"({"samples":"yes"})"},
        {"/api/sites", "[]"},
        {"/api/sites/nosuchstore0/settings", "{"},
        {"/api/sites/nosuchstore0/theme", R"({"theme":")" + std::string(4'096, 'a') + R"("})"},
        {"/api/sites/nosuchstore0/font", R"({"font":1})"},
        {"/api/sites/nosuchstore0/items", R"({"price":1.5})"},
        {"/api/sites/nosuchstore0/items", R"({"options":{}})"},
        {"/api/sites/nosuchstore0/order", R"({"items":"a"})"},
        {"/api/sites/nosuchstore0/images", R"({"data":[]})"},
    };
    for (const auto& c : cases) {
        auto answer = post(c.path, c.body);
        EXPECT_EQ(answer.status, 400) << c.path << " " << c.body.substr(0, 40);
        EXPECT_EQ(answer.json()["error"], "طلب غير صالح") << c.path;
    }
    // A refused request must never cause sites.json to be written.
    EXPECT_EQ(sitesFile(), nullptr);  // nothing was ever written
}

// Well-formed bodies for an unknown store get the store-not-found answer on every route, including
// picture deletion and the GET.
TEST_F(Sites, UnknownStoreIsNotFoundEverywhere) {
    const struct {
        const char* path;
        const char* body;
    } cases[] = {
        {"/api/sites/nosuchstore0/settings", "{}"},
        {"/api/sites/nosuchstore0/theme", R"({"theme":"noir"})"},
        {"/api/sites/nosuchstore0/font", R"({"font":""})"},
        {"/api/sites/nosuchstore0/items", "{}"},
        {"/api/sites/nosuchstore0/items/abcdefgh/delete", "{}"},
        {"/api/sites/nosuchstore0/samples/delete", "{}"},
        {"/api/sites/nosuchstore0/order", R"({"items":[]})"},
        {"/api/sites/nosuchstore0/images", R"({"data":"data:image/png;base64,AAAA"})"},
        {"/api/sites/nosuchstore0/items/abcdefgh/images/abcdefghij.jpg/delete", "{}"},
    };
    for (const auto& c : cases) {
        auto answer = post(c.path, c.body);
        EXPECT_EQ(answer.status, 404) << c.path;
        EXPECT_EQ(answer.json()["error"], "المتجر غير موجود") << c.path;
    }
    EXPECT_EQ(get("/api/sites/nosuchstore0").status, 404);
}

TEST_F(Sites, DeleteRemovesTheStoreAndItsPicturesOnly) {
    // `createStore(true)` adds the samples, which bring 8 picture files.
    const std::string keep = createStore(true);
    const std::string gone = createStore(true);
    ASSERT_EQ(files(gone).size(), 8u);
    apitest::writeText(dataDir() / "images" / "loose.txt", "x");

    auto answer = post("/api/sites/" + gone + "/delete");
    ASSERT_EQ(answer.status, 200);
    // The deletion answers with exactly this body.
    EXPECT_EQ(answer.body, "{\"ok\":true}\n");
    EXPECT_FALSE(std::filesystem::exists(imagesDir(gone)));
    EXPECT_EQ(get("/api/sites/" + gone).status, 404);
    EXPECT_EQ(sitesFile().size(), 1u);

    // A picture folder that no store owns is not the deletion's to remove.
    apitest::writeText(imagesDir("orphan000000") / "a.jpg", "x");
    // Deleting an id that no store has still answers ok, but it touches no folder.
    EXPECT_EQ(post("/api/sites/orphan000000/delete").body, "{\"ok\":true}\n");
    EXPECT_TRUE(std::filesystem::exists(imagesDir("orphan000000") / "a.jpg"));
    // The other store, its pictures, the loose file and sites.json all survive.
    EXPECT_EQ(files(keep).size(), 8u);
    EXPECT_TRUE(std::filesystem::exists(dataDir() / "images" / "loose.txt"));
    EXPECT_TRUE(std::filesystem::exists(dataDir() / "sites.json"));
    EXPECT_EQ(store(keep)["items"].size(), 8u);
}

TEST_F(Sites, SettingsCleanEveryField) {
    const std::string id = createStore();
    const struct {
        const char* what;
        std::string request;  // members of the settings body
        const char* key;
        Value stored;
    } cases[] = {
        {"blank title keeps the old one", R"("title":"   ")", "title", "t"},
        {"title clipped", R"("title":")" + repeat("ب", 100) + "\"", "title", repeat("ب", 80)},
        {"tagline", R"("tagline":"  )" + repeat("x", 300) + "\"", "tagline", repeat("x", 250)},
        {"announcement emptied", R"("announcement":"  ")", "announcement", ""},
        {"announcement", R"("announcement":")" + repeat("é", 200) + "\"", "announcement",
         repeat("é", 160)},
        {"about", R"("about":")" + repeat("a", 4001) + "\"", "about", repeat("a", 4000)},
        {"currency", R"("currency":" DA ")", "currency", "DA"},
        {"currency clipped", R"("currency":"dinars algériens")", "currency", "dinars alg"},
        {"empty currency", R"("currency":"")", "currency", "دج"},
        {"whatsapp", R"("whatsapp":" +213 (555) 12-34-56 ")", "whatsapp", "+213555123456"},
        {"Arabic-Indic digits", R"("whatsapp":"٠٥٥٥١٢٣٤٥٦")", "whatsapp", ""},
        {"phone clipped", R"("phone":")" + repeat("0", 25) + "\"", "phone", repeat("0", 20)},
        {"address without scheme", R"("facebook":" facebook.com/souk ")", "facebook",
         "https://facebook.com/souk"},
        {"protocol-relative", R"("instagram":"//instagram.com/souk")", "instagram",
         "https://instagram.com/souk"},
        {"http stays", R"("tiktok":"http://tiktok.com/@souk")", "tiktok",
         "http://tiktok.com/@souk"},
        {"upper-case scheme", R"("facebook":"HTTPS://fb.com")", "facebook",
         "https://HTTPS://fb.com"},
        {"address clipped first", R"("facebook":")" + repeat("a", 310) + "\"", "facebook",
         "https://" + repeat("a", 300)},
        {"flat", R"("deliveryMode":"flat","deliveryFee":400)", "deliveryMode", "flat"},
        {"fee clamped up", R"("deliveryMode":"flat","deliveryFee":-3)", "deliveryFee", 0},
        {"fee clamped down", R"("deliveryFee":5000000000)", "deliveryFee", 1'000'000'000},
        {"mode not exactly flat", R"("deliveryMode":"FLAT")", "deliveryMode", "free"},
        {"provinces", R"("wilayas":[0,70,5,5,12,-1,99999999999])", "wilayas", Value({5, 12})},
        {"languages", R"("langs":["EN "," ","xx","en","fr"])", "langs", Value({"en", "fr"})},
        {"no language", R"("langs":[])", "langs", Value::array({"ar"})},
    };
    for (const auto& c : cases) {
        // Each case is one member, wrapped into an object body.
        auto answer = post("/api/sites/" + id + "/settings", "{" + c.request + "}");
        ASSERT_EQ(answer.status, 200) << c.what << answer.body;
        EXPECT_EQ(answer.json()["store"][c.key], c.stored) << c.what;
    }
}

TEST_F(Sites, SettingsKeepWhatTheRequestLeavesOut) {
    const std::string id = createStore();
    ASSERT_EQ(upload(id, "logo", "L").status, 200);
    ASSERT_EQ(upload(id, "cover", "C").status, 200);
    std::string all = "[";
    // Builds "[69,68,…,1]", every province code from 1 to 69, in descending order.
    for (int code = 69; code >= 1; --code) all += std::to_string(code) + (code > 1 ? "," : "]");
    // Only the plain settings fields apply: the logo, cover, theme, font, id, items, project, url
    // and createdAt given here are ignored. Translations survive only for languages in "langs"
    // with a non-blank title; the kept one is trimmed and its missing fields are filled with "".
    auto first =
        post("/api/sites/" + id + "/settings",
             R"({"title":"A","langs":["fr","ar"],"wilayas":)" + all +
                 R"(,"logo":"x","cover":"x","theme":"noir","font":"cairo","id":"other",)"
                 R"("items":[{"name":"n"}],"project":"p","url":"u","createdAt":1,)"
                 R"("tr":{"fr":{"title":"  Souk  "},"en":{"title":" "},"de":{"title":"x"}}})");
    ASSERT_EQ(first.status, 200) << first.body;
    const auto s = first.json()["store"];
    EXPECT_EQ(s["wilayas"], Value::array());  // all 69 mean all
    EXPECT_EQ(s["langs"], Value({"fr", "ar"}));
    EXPECT_EQ(util::json::encode(s["tr"]),
              R"({"fr":{"title":"Souk","tagline":"","announcement":"","about":""}})");
    EXPECT_NE(s["logo"], "");  // a picture is never set here, only kept or let go of
    EXPECT_NE(s["cover"], "");
    EXPECT_EQ(s["theme"], "classic");
    EXPECT_EQ(s["font"], "");
    EXPECT_EQ(s["id"], id);
    EXPECT_EQ(s["items"], Value::array());
    EXPECT_EQ(s["project"], "");
    EXPECT_NE(s["createdAt"], 1);

    // Absent languages and translations stay; empty pictures are let go of, and their files.
    auto second = post("/api/sites/" + id + "/settings", R"({"logo":"","tr":null,"langs":null})");
    ASSERT_EQ(second.status, 200);
    const auto t = second.json()["store"];
    EXPECT_EQ(t["langs"], Value({"fr", "ar"}));
    EXPECT_EQ(t["tr"], s["tr"]);
    EXPECT_EQ(t["logo"], "");
    EXPECT_EQ(t["cover"], "");
    EXPECT_EQ(t["title"], "A");
    EXPECT_TRUE(files(id).empty());
    EXPECT_GE(t["updatedAt"].get<std::int64_t>(), s["updatedAt"].get<std::int64_t>());
    // An "about" of 262'200 letters is refused as a request rather than clipped to 4000 like the
    // shorter one above.
    EXPECT_EQ(post("/api/sites/" + id + "/settings", "{\"about\":\"" + repeat("a", 262'200) + "\"}")
                  .status,
              400);
}

// Names must match exactly in lower case. An empty font is accepted and stored as "", while an
// empty or missing theme is refused.
TEST_F(Sites, ThemeAndFontMustBeKnown) {
    const std::string id = createStore();
    const struct {
        const char* route;
        const char* body;
        int status;
        const char* key;
        const char* stored;  // or the message
    } cases[] = {
        {"theme", R"({"theme":"noir"})", 200, "theme", "noir"},
        {"theme", R"({"theme":"minimal"})", 200, "theme", "minimal"},
        {"theme", R"({"theme":"Noir"})", 400, "error", "تصميم غير معروف"},
        {"theme", R"({"theme":""})", 400, "error", "تصميم غير معروف"},
        {"theme", R"({})", 400, "error", "تصميم غير معروف"},
        {"font", R"({"font":"amiri"})", 200, "font", "amiri"},
        {"font", R"({"font":"Amiri"})", 400, "error", "خط غير معروف"},
        {"font", R"({"font":"comic"})", 400, "error", "خط غير معروف"},
        {"font", R"({"font":""})", 200, "font", ""},
    };
    for (const auto& c : cases) {
        auto answer = post("/api/sites/" + id + "/" + c.route, c.body);
        EXPECT_EQ(answer.status, c.status) << c.body;
        const auto json = answer.json();
        EXPECT_EQ(c.status == 200 ? json["store"][c.key] : json[c.key], c.stored) << c.body;
    }
    // Only accepted requests changed the theme, so the last one, "minimal", stands.
    EXPECT_EQ(store(id)["theme"], "minimal");  // refusals changed nothing
}

TEST_F(Sites, AFailedSaveKeepsTheChangeForTheNextOne) {
    const std::string id = createStore();
    // A folder where the temporary file must go makes every write of sites.json fail.
    std::filesystem::create_directory(dataDir() / "sites.json.tmp");
    // The save fails with 500, yet the store read back already holds the new title.
    auto failed = post("/api/sites/" + id + "/settings", R"({"title":"Kept"})");
    EXPECT_EQ(failed.status, 500);
    EXPECT_EQ(failed.json()["error"], "تعذّر الحفظ");
    EXPECT_EQ(store(id)["title"], "Kept");
    auto created = post("/api/sites", R"({"title":"New","samples":false})");
    // Creation also fails, and the file on disk still has the old title "t".
    EXPECT_EQ(created.status, 500);
    EXPECT_EQ(sitesFile()[0]["title"], "t");

    std::filesystem::remove(dataDir() / "sites.json.tmp");
    // The next successful save writes both pending changes: the kept title and the new store.
    ASSERT_EQ(post("/api/sites/" + id + "/theme", R"({"theme":"soft"})").status, 200);
    const auto stored = sitesFile();
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0]["title"], "Kept");
    EXPECT_EQ(stored[1]["title"], "New");
}
