// Saving, deleting and reordering items, and the sample items, through the local API.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "store_fixture.h"
#include "util/embedded.h"

using storetest::StoreTest;
using storetest::Value;

namespace {

// The id of every store written by hand in these tests, twelve characters long like generated ids.
const std::string shop = "shop00000001";

// A store written by hand: one item with the given members, and the given cover.
std::string storeWithItem(const std::string& itemMembers, const std::string& cover = "") {
    // The members passed in are spliced after price, so callers give them without a leading comma;
    // the item is always item0001.
    return R"([{"id":")" + shop + R"(","title":"S","cover":")" + cover +
           R"(","items":[{"id":"item0001","name":"N","price":100,)" + itemMembers + "}]}]";
}

std::vector<std::string> strings(const Value& list) {
    std::vector<std::string> out;
    for (const auto& v : list) out.push_back(v.get<std::string>());
    return out;
}

// Option labels in stored order, which the tests compare with expected lists.
std::vector<std::string> labels(const Value& item) {
    std::vector<std::string> out;
    for (const auto& o : item["options"]) out.push_back(o["label"].get<std::string>());
    return out;
}

// Worked example: labelledOptions(2) gives [{"label":"o1"},{"label":"o2"}].
std::string labelledOptions(int n) {
    std::string list = "[";
    for (int i = 1; i <= n; ++i)
        list += std::string(i > 1 ? "," : "") + R"({"label":"o)" + std::to_string(i) + "\"}";
    return list + "]";
}

}  // namespace

class Items : public StoreTest {};

TEST_F(Items, SaveCleansTextsPricesAndFlags) {
    const std::string id = createStore();
    // Worked limits: a 200-character name with spaces round it is trimmed and cut to 150; 8,100
    // description characters are cut to 8,000; -20 becomes 0 and 1,000,000,001 becomes
    // 1,000,000,000. sample, stockProduct and createdAt from the request are dropped. Under tr,
    // the blank en name and the unknown de language vanish, while fr gains empty category and
    // description.
    const struct {
        const char* what;
        std::string body;
        const char* key;
        Value stored;
    } cases[] = {
        {"name", R"({"name":"  )" + std::string(200, 'n') + R"(  "})", "name",
         std::string(150, 'n')},
        {"description", R"({"description":")" + std::string(8'100, 'd') + R"("})", "description",
         std::string(8'000, 'd')},
        {"category", R"({"category":" Sacs "})", "category", "Sacs"},
        {"price below 1", R"({"price":-20})", "price", 0},
        {"price above the bound", R"({"price":1000000001})", "price", 1'000'000'000},
        {"old price", R"({"oldPrice":6500})", "oldPrice", 6500},
        {"hidden", R"({"hidden":true})", "hidden", true},
        {"no sample flag from the request", R"({"sample":true,"stockProduct":7,"createdAt":1})",
         "stockProduct", nullptr},
        {"translations", R"({"tr":{"fr":{"name":" Sac "},"en":{"name":"  "},"de":{"name":"x"}}})",
         "tr", Value{{"fr", {{"name", "Sac"}, {"category", ""}, {"description", ""}}}}},
    };
    // Every case adds a new item, so each check reads the last item of the returned site;
    // value(key, Value()) yields null where the member is absent.
    for (const auto& c : cases) {
        auto answer = post("/api/sites/" + id + "/items", c.body);
        ASSERT_EQ(answer.status, 200) << c.what << answer.body;
        const auto json = answer.json();
        const std::string itemId = json["item"];
        // Item ids are made by the program and are eight characters long.
        EXPECT_EQ(itemId.size(), 8u);
        const auto& saved = json["site"]["store"]["items"].back();
        EXPECT_EQ(saved["id"], itemId);
        EXPECT_EQ(saved.value(c.key, Value()), c.stored) << c.what;
        EXPECT_FALSE(saved.contains("sample")) << c.what;
        // createdAt is set by the program, never taken from the request's 1.
        EXPECT_NE(saved["createdAt"], 1);
        EXPECT_EQ(saved["images"], Value::array());
    }
    EXPECT_EQ(store(id)["items"].size(), std::size(cases));
}

TEST_F(Items, SavingAnExistingItemUpdatesItInPlace) {
    const std::string id = createStore();
    const std::string first = saveItem(id, R"({"name":"A","tr":{"fr":{"name":"A-fr"}}})");
    saveItem(id, R"({"name":"B"})");
    const std::string again =
        saveItem(id, R"({"id":")" + first + R"(","name":"A2","price":5,"sample":true})");
    EXPECT_EQ(again, first);
    const auto items = store(id)["items"];
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0]["name"], "A2");
    EXPECT_EQ(items[0]["tr"]["fr"]["name"], "A-fr");  // tr absent: kept
    EXPECT_FALSE(items[0].contains("sample"));
    // An unknown id makes a new item with an id of its own.
    const std::string other = saveItem(id, R"({"id":"zzzzzzzz","name":"C"})");
    EXPECT_NE(other, "zzzzzzzz");
}

// Cases run in turn against one store, each adding a new item.
TEST_F(Items, OptionsFollowTheirRules) {
    const std::string id = createStore();
    const struct {
        const char* what;
        std::string options;
        std::vector<std::string> labels;
    } cases[] = {
        {"one of two unnamed", R"([{"label":"Rouge"},{"label":"  "}])", {"Rouge"}},
        {"one unnamed option", R"([{"label":" "}])", {""}},
        {"none", "[]", {""}},
        {"absent", "null", {""}},
        {"45 labelled", labelledOptions(45),
         [] {
             std::vector<std::string> l;
             for (int i = 1; i <= 40; ++i) l.push_back("o" + std::to_string(i));
             return l;
         }()},
        {"label clipped",
         R"([{"label":")" + std::string(70, 'L') + R"("}])",
         {std::string(60, 'L')}},
    };
    for (const auto& c : cases) {
        auto answer =
            post("/api/sites/" + id + "/items", R"({"name":"x","options":)" + c.options + "}");
        ASSERT_EQ(answer.status, 200) << c.what;
        const auto saved = answer.json()["site"]["store"]["items"].back();
        EXPECT_EQ(labels(saved), c.labels) << c.what;
        // Each stored option gets a six-character id of its own.
        for (const auto& o : saved["options"]) EXPECT_EQ(o["id"].get<std::string>().size(), 6u);
    }
    // Option prices are held between 0 and 1,000,000,000 like item prices, and variant and stock
    // sent for a new option are not stored.
    auto priced = post("/api/sites/" + id + "/items",
                       R"({"options":[{"label":"a","price":-1},{"label":"b","price":3000000000},)"
                       R"({"label":"c","price":900,"variant":5,"stock":2}]})");
    const auto options = priced.json()["site"]["store"]["items"].back()["options"];
    EXPECT_EQ(options[0]["price"], 0);
    EXPECT_EQ(options[1]["price"], 1'000'000'000);
    EXPECT_EQ(util::json::encode(options[2]).find("variant"), std::string::npos);
    EXPECT_EQ(util::json::encode(options[2]).find("stock"), std::string::npos);
}

TEST_F(Items, StockLinksStayWithTheirOptions) {
    startWith(
        storeWithItem(R"("options":[{"id":"opt001","label":"A","price":0,"variant":7,"stock":3},)"
                      R"({"id":"opt002","label":"B","price":0,"variant":8,"stock":0}])"));
    const std::string path = "/api/sites/" + shop + "/items";
    // The page sends opt002 twice, with a new variant and stock, and an id nope00 that the item
    // lacks; opt001 is not sent.
    auto answer = post(path, R"({"id":"item0001","options":[)"
                             R"({"id":"opt002","label":"B2","price":10,"variant":1,"stock":99},)"
                             R"({"id":"opt002","label":"copy"},{"id":"nope00","label":"C"}]})");
    ASSERT_EQ(answer.status, 200) << answer.body;
    const auto options = answer.json()["site"]["store"]["items"][0]["options"];
    ASSERT_EQ(options.size(), 3u);
    // The first opt002 takes label and price from the request but keeps its stored variant 8 and
    // stock 0; opt001, left out, is gone.
    EXPECT_EQ(util::json::encode(options[0]),
              R"({"id":"opt002","label":"B2","price":10,"variant":8,"stock":0})");
    // An id given twice goes to the first option only, so option ids stay unique.
    EXPECT_NE(options[1]["id"], "opt002");
    EXPECT_FALSE(options[1].contains("variant"));
    EXPECT_NE(options[2]["id"], "nope00");

    // An item whose only option is unnamed keeps it whole when no option is sent.
    startWith(storeWithItem(
        R"("options":[{"id":"opt009","label":"","price":50,"variant":4,"stock":1}])"));
    // An empty list and a list of blank labels both count as no option sent, so opt009 stays whole
    // with its price, variant and stock.
    for (const char* options : {"[]", R"([{"label":""},{"label":" "}])"}) {
        auto kept = post(path, std::string(R"({"id":"item0001","options":)") + options + "}");
        EXPECT_EQ(util::json::encode(kept.json()["site"]["store"]["items"][0]["options"]),
                  R"([{"id":"opt009","label":"","price":50,"variant":4,"stock":1}])")
            << options;
    }
}

TEST_F(Items, PhotoOrderChangesOnlyByPermutation) {
    startWith(storeWithItem(R"("images":["aaaaaaaaaa.jpg","bbbbbbbbbb.png","cccccccccc.webp"])"));
    const std::vector<std::string> original = {"aaaaaaaaaa.jpg", "bbbbbbbbbb.png",
                                               "cccccccccc.webp"};
    const std::vector<std::string> turned = {"cccccccccc.webp", "aaaaaaaaaa.jpg", "bbbbbbbbbb.png"};
    // The sent names are used after skipping unknown and repeated ones, and only if the rest
    // covers every stored name. Worked example: the last case reduces to a, b, c and is applied,
    // while [c, c, a] reduces to c, a, lacks b and leaves the order as stored.
    const struct {
        const char* what;
        const char* images;
        std::vector<std::string> stored;
    } cases[] = {
        {"absent", "null", original},
        {"one left out", R"(["cccccccccc.webp","aaaaaaaaaa.jpg"])", original},
        {"one twice, one left out", R"(["cccccccccc.webp","cccccccccc.webp","aaaaaaaaaa.jpg"])",
         original},
        {"a name the item lacks", R"(["cccccccccc.webp","aaaaaaaaaa.jpg","dddddddddd.jpg"])",
         original},
        {"permutation", R"(["cccccccccc.webp","aaaaaaaaaa.jpg","bbbbbbbbbb.png"])", turned},
        {"permutation with extras",
         R"(["x","aaaaaaaaaa.jpg","bbbbbbbbbb.png","aaaaaaaaaa.jpg","cccccccccc.webp"])", original},
    };
    for (const auto& c : cases) {
        auto answer = post("/api/sites/" + shop + "/items",
                           std::string(R"({"id":"item0001","images":)") + c.images + "}");
        ASSERT_EQ(answer.status, 200) << c.what;
        EXPECT_EQ(strings(answer.json()["site"]["store"]["items"][0]["images"]), c.stored)
            << c.what;
    }
}

TEST_F(Items, AStoreHoldsAtMost300Items) {
    std::string items;
    // fmt's {:06} zero-pads the index, giving ids it000000 to it000299.
    for (int i = 0; i < 300; ++i)
        items += (i ? "," : "") + std::string(R"({"id":"it)") + fmt::format("{:06}", i) +
                 R"(","name":"n"})";
    startWith(R"([{"id":")" + shop + R"(","items":[)" + items + "]}]");
    // The 301st item is refused with 400 and the store stays at 300.
    auto refused = post("/api/sites/" + shop + "/items", R"({"name":"one more"})");
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.json()["error"], "الحد الأقصى 300 منتج");
    EXPECT_EQ(store(shop)["items"].size(), 300u);
    // At the cap an existing item can still be saved under its own id.
    EXPECT_EQ(saveItem(shop, R"({"id":"it000299","name":"renamed"})"), "it000299");
}

TEST_F(Items, DeleteLetsGoOfPhotosNothingElseUses) {
    const std::string id = createStore();
    const std::string kept = saveItem(id, R"({"name":"kept"})");
    const std::string gone = saveItem(id, R"({"name":"gone"})");
    ASSERT_EQ(upload(id, gone, "photo").status, 200);
    ASSERT_EQ(upload(id, "cover", "cover").status, 200);
    // Two files now: the deleted item's photo and the cover.
    ASSERT_EQ(files(id).size(), 2u);
    // The cover is also the first photo of the item being deleted.
    const std::string cover = store(id)["cover"];
    // Rewrites sites.json from disk with the cover's name put first among the photos of the second
    // item, the one about to be deleted.
    startWith([&] {
        auto sites = sitesFile();
        auto& images = sites[0]["items"][1]["images"];
        images.insert(images.begin(), cover);
        return util::json::encode(sites);
    }());

    // An id the store lacks gives 404 and an Arabic error text.
    auto unknown = post("/api/sites/" + id + "/items/zzzzzzzz/delete");
    EXPECT_EQ(unknown.status, 404);
    EXPECT_EQ(unknown.json()["error"], "المنتج غير موجود");

    auto answer = post("/api/sites/" + id + "/items/" + gone + "/delete");
    ASSERT_EQ(answer.status, 200) << answer.body;
    const auto s = answer.json()["store"];
    ASSERT_EQ(s["items"].size(), 1u);
    EXPECT_EQ(s["items"][0]["id"], kept);
    // The item's own photo went, the cover stayed.
    EXPECT_EQ(files(id), std::set<std::string>{cover});
}

TEST_F(Items, ReorderNeedsEveryItem) {
    const std::string id = createStore();
    const std::string a = saveItem(id, R"({"name":"a"})");
    const std::string b = saveItem(id, R"({"name":"b"})");
    const std::string c = saveItem(id, R"({"name":"c"})");
    // Builds the request body {"items":[...]} from a list of ids.
    auto list = [](std::vector<std::string> ids) {
        Value v = Value::array();
        for (auto& i : ids) v.push_back(i);
        return util::json::encode({{"items", v}});
    };
    const struct {
        const char* what;
        std::string body;
        int status;
        std::vector<std::string> order;
    } cases[] = {
        {"permutation", list({c, a, b}), 200, {c, a, b}},
        {"repeats one, leaves out another", list({a, a, b}), 400, {c, a, b}},
        {"one left out", list({b, a}), 400, {c, a, b}},
        {"empty", list({}), 400, {c, a, b}},
        {"absent", "{}", 400, {c, a, b}},
        {"unknown and repeated ids skipped", list({"x", b, b, c, a, "y"}), 200, {b, c, a}},
    };
    for (const auto& k : cases) {
        auto answer = post("/api/sites/" + id + "/order", k.body);
        EXPECT_EQ(answer.status, k.status) << k.what;
        if (k.status == 400) {
            EXPECT_EQ(answer.json()["error"], "القائمة تغيّرت، أعد المحاولة") << k.what;
        }
        std::vector<std::string> order;
        const auto items = store(id)["items"];
        for (const auto& i : items) order.push_back(i["id"]);
        EXPECT_EQ(order, k.order) << k.what;
    }
    EXPECT_EQ(
        post("/api/sites/" + id + "/order", R"({"items":[")" + std::string(65'536, 'x') + R"("]})")
            .status,
        400);
}

TEST_F(Items, SamplesComeInCatalogueOrderWithTheirPhotos) {
    const std::string id = createStore(true);
    const auto s = store(id);
    // A store made with samples also gets a fixed Arabic tagline.
    EXPECT_EQ(s["tagline"], "كل ما تحتاجه بأفضل الأسعار، والدفع عند الاستلام");
    const struct {
        const char* photo;
        std::int64_t price, oldPrice;
        std::vector<std::string> labels;
    } expected[] = {
        {"bag", 4900, 6500, {"بني", "أسود", "بيج"}},
        {"watch", 7500, 9000, {""}},
        {"shoe", 5900, 0, {"40", "41", "42", "43", "44"}},
        {"perfume", 3800, 4500, {"50 مل", "100 مل"}},
        {"shirt", 2200, 0, {"S", "M", "L", "XL"}},
        {"glasses", 2500, 3200, {""}},
        {"headphones", 4500, 5500, {"أسود", "أبيض"}},
        {"bottle", 1800, 0, {"أخضر", "أزرق", "أسود"}},
    };
    const auto& items = s["items"];
    ASSERT_EQ(items.size(), std::size(expected));
    for (std::size_t i = 0; i < items.size(); ++i) {
        const auto& item = items[i];
        const auto& e = expected[i];
        EXPECT_EQ(item["price"], e.price) << e.photo;
        EXPECT_EQ(item["oldPrice"], e.oldPrice) << e.photo;
        EXPECT_EQ(labels(item), e.labels) << e.photo;
        EXPECT_EQ(item["sample"], true);
        // createdAt rises by one per sample from the first, which keeps them in this order when
        // sorted by time.
        EXPECT_EQ(item["createdAt"], items[0]["createdAt"].get<std::int64_t>() + std::int64_t(i));
        for (const char* lang : {"fr", "en"})
            EXPECT_FALSE(item["tr"][lang]["description"].get<std::string>().empty()) << e.photo;
        ASSERT_EQ(item["images"].size(), 1u) << e.photo;
        // Each served photo must match its embedded asset byte for byte.
        auto photo = get("/images/" + id + "/" + item["images"][0].get<std::string>());
        EXPECT_EQ(photo.status, 200);
        const auto asset = util::embeddedFile("assets/samples/" + std::string(e.photo) + ".jpg");
        EXPECT_EQ(photo.body, asset.value_or("")) << e.photo;
    }
    // Option prices can differ from the item's: the fifth sample's fourth option costs 2400, the
    // fourth sample's second option 5900.
    EXPECT_EQ(items[4]["options"][3]["price"], 2400);
    EXPECT_EQ(items[3]["options"][1]["price"], 5900);
    EXPECT_EQ(items[0]["name"], "حقيبة يد جلدية أنيقة");
    EXPECT_EQ(items[0]["tr"]["en"]["name"], "Elegant leather handbag");
    // The store's folder holds exactly the pictures the store names.
    EXPECT_EQ(files(id), storetest::usedNames(s));
}

TEST_F(Items, RemovingSamplesKeepsTheMerchantsItems) {
    const std::string id = createStore(true);
    const auto s = store(id);
    const std::string adopted = s["items"][2]["id"];
    // Saving a sample under its own id drops its sample flag, so it counts as the merchant's item.
    saveItem(id, R"({"id":")" + adopted + R"(","name":"Mes baskets"})");  // no longer a sample
    const std::string own = saveItem(id, R"({"name":"own"})");
    // Eight files for the eight sample photos; the merchant's new item has none.
    ASSERT_EQ(files(id).size(), 8u);

    auto answer = post("/api/sites/" + id + "/samples/delete");
    ASSERT_EQ(answer.status, 200) << answer.body;
    const auto after = answer.json()["store"];
    // Only the adopted item and the merchant's own item remain, in that order.
    ASSERT_EQ(after["items"].size(), 2u);
    EXPECT_EQ(after["items"][0]["id"], adopted);
    EXPECT_EQ(after["items"][1]["id"], own);
    EXPECT_EQ(files(id), storetest::usedNames(after));
    // One file is left: the adopted item's photo.
    EXPECT_EQ(files(id).size(), 1u);

    // Saved even with no sample left: the store's time moves.
    auto again = post("/api/sites/" + id + "/samples/delete");
    ASSERT_EQ(again.status, 200);
    // Compared with greater-or-equal, since two saves may fall in the same clock tick.
    EXPECT_GE(again.json()["store"]["updatedAt"].get<std::int64_t>(),
              after["updatedAt"].get<std::int64_t>());
    EXPECT_EQ(again.json()["store"]["items"].size(), 2u);
}
