// What the stock app's rows make of a store: imported items, refreshed figures, the listing, and
// the connection file that says whether the app is there.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <random>

#include "integrations/stock_items.h"
#include "store/edit.h"

namespace {

namespace fs = std::filesystem;
using integrations::StockGroup;
using integrations::StockProduct;
using store::Item;
using store::Option;
using util::json::Value;

// The name is built from the product id, so product 4 gives "Produit 4". available is a double;
// the cases show it truncated toward zero and floored at 0 (2.9 gives 2, -0.5 gives 0).
StockProduct row(std::int64_t product, std::int64_t variant, std::int64_t price, double available,
                 std::string label = "") {
    StockProduct r;
    r.variantId = variant;
    r.productId = product;
    r.name = "Produit " + std::to_string(product);
    r.label = std::move(label);
    r.price = price;
    r.available = available;
    return r;
}

// The option's id is "o" followed by the variant number. In the cases, a price of 0 means the
// option sells at the item's price, and a nullopt stock means it is untracked.
Option option(std::int64_t variant, std::int64_t price, std::optional<std::int64_t> stock) {
    Option o;
    o.id = "o" + std::to_string(variant);
    o.price = price;
    o.variant = variant;
    o.stock = stock;
    return o;
}

// A linked option starts at the item's price with 5 in stock, so figures that remain {0, 5} show
// that a row changed nothing.
Option linked(std::int64_t variant, std::int64_t price = 0, std::optional<std::int64_t> stock = 5) {
    return option(variant, price, stock);
}

// stockProduct 0 marks an item not taken from the app; importable treats an item with a nonzero
// value as already in the store.
Item item(std::int64_t price, std::vector<Option> options, std::int64_t stockProduct = 0) {
    Item i;
    i.id = "item";
    i.price = price;
    i.options = std::move(options);
    i.stockProduct = stockProduct;
    return i;
}

// One option's price and stock after a refresh, compared as a pair with the defaulted equality.
struct Figures {
    std::int64_t price;
    std::optional<std::int64_t> stock;
    bool operator==(const Figures&) const = default;
};

TEST(ApplyStock, BringsLinkedOptionsToTheirRowsAndLeavesTheRestAlone) {
    struct Case {
        std::string name;
        std::int64_t itemPrice;
        std::vector<Option> options;
        std::vector<StockProduct> rows;
        std::int64_t newItemPrice;
        std::vector<Figures> figures;
        bool changed;
    };
    // Worked example: with an item price of 1000 and two options whose rows say 1100 and 1000, the
    // option at 1000 matches the item and keeps price 0, while the other gets 1100 as its own.
    // With a single option, the row's price moves to the item instead. A variant missing from the
    // rows drops to 0 stock, and rows with variant 0 are ignored.
    const std::vector<Case> cases = {
        {"a single option's new price becomes the item's",
         1000,
         {linked(11)},
         {row(1, 11, 1100, 3)},
         1100,
         {{0, 3}},
         true},
        {"an option of two gets its own price",
         1000,
         {linked(21), linked(22)},
         {row(2, 21, 1100, 4), row(2, 22, 1000, 4)},
         1000,
         {{1100, 4}, {0, 4}},
         true},
        {"an option priced as the item goes back to the item's price",
         1100,
         {linked(21, 900), linked(22)},
         {row(2, 21, 1100, 5), row(2, 22, 1100, 5)},
         1100,
         {{0, 5}, {0, 5}},
         true},
        {"a variant the app deleted is sold out",
         1000,
         {linked(31), linked(32)},
         {row(3, 31, 1000, 5)},
         1000,
         {{0, 5}, {0, 0}},
         true},
        {"a price of 0 in the app changes no price",
         1000,
         {linked(41, 700)},
         {row(4, 41, 0, 2.9)},
         1000,
         {{700, 2}},
         true},
        {"a fraction below zero counts as none",
         1000,
         {linked(51)},
         {row(5, 51, 1000, -0.5)},
         1000,
         {{0, 0}},
         true},
        {"options without a variant are never touched",
         1000,
         {option(0, 300, std::nullopt), linked(61)},
         {row(6, 61, 1000, 5), row(6, 0, 9, 9)},
         1000,
         {{300, std::nullopt}, {0, 5}},
         false},
        {"an untracked option gets its stock",
         1000,
         {linked(71, 0, std::nullopt)},
         {row(7, 71, 1000, 8)},
         1000,
         {{0, 8}},
         true},
        {"a later row of the same variant wins",
         1000,
         {linked(81)},
         {row(8, 81, 1000, 1), row(8, 81, 1000, 7)},
         1000,
         {{0, 7}},
         true},
        {"prices above the bound are clamped",
         1000,
         {linked(91)},
         {row(9, 91, 5'000'000'000, 1e30)},
         1'000'000'000,
         {{0, 1'000'000'000}},
         true},
    };
    // A fresh site per case, holding one item.
    for (const auto& c : cases) {
        store::Site site;
        site.items.push_back(item(c.itemPrice, c.options));
        EXPECT_EQ(integrations::applyStock(site, c.rows), c.changed) << c.name;
        const Item& refreshed = site.items.front();
        EXPECT_EQ(refreshed.price, c.newItemPrice) << c.name;
        std::vector<Figures> figures;
        for (const auto& o : refreshed.options) figures.push_back({o.price, o.stock});
        EXPECT_EQ(figures, c.figures) << c.name;
        // The second pass finds figures already equal to the rows, so it must report no change;
        // applyStock returns true only on a real difference.
        EXPECT_FALSE(integrations::applyStock(site, c.rows)) << c.name << ": applied twice";
    }
}

// The lowest positive price becomes the item's, and an option keeps a price of its own only when
// it differs from that. Unlabelled variants get their 1-based position as label, except a lone
// variant, which keeps an empty one.
TEST(StockItem, TakesPricesLabelsAndStockFromTheRows) {
    struct Case {
        std::string name;
        std::vector<StockProduct> rows;
        std::int64_t price;
        std::vector<std::string> labels;
        std::vector<Figures> figures;
    };
    const std::vector<Case> cases = {
        {"the lowest positive price is the item's",
         {row(1, 11, 1500, 2), row(1, 12, 1200, 3)},
         1200,
         {"1", "2"},
         {{1500, 2}, {0, 3}}},
        {"a row priced 0 takes the item's price",
         {row(2, 21, 0, 1), row(2, 22, 900, 1)},
         900,
         {"1", "2"},
         {{0, 1}, {0, 1}}},
        {"a single unlabelled variant keeps its empty label",
         {row(3, 31, 500, 2.9)},
         500,
         {""},
         {{0, 2}}},
        {"labels are trimmed",
         {row(4, 41, 500, -0.5, "  كبير "), row(4, 42, 500, 1, "")},
         500,
         {"كبير", "2"},
         {{0, 0}, {0, 1}}},
        {"no positive price leaves the first row's, clamped",
         {row(5, 51, -3, 1)},
         0,
         {""},
         {{0, 1}}},
    };
    for (const auto& c : cases) {
        // The group takes the first row's product id, as groupByProduct would give it.
        const Item item = integrations::stockItem({c.rows.front().productId, c.rows});
        EXPECT_EQ(item.price, c.price) << c.name;
        EXPECT_EQ(item.stockProduct, c.rows.front().productId) << c.name;
        // Ids are random, so only their lengths are checked: 8 for items, 6 for options.
        EXPECT_EQ(item.id.size(), 8u);
        EXPECT_GT(item.createdAt, 0);
        EXPECT_TRUE(item.images.empty());
        std::vector<std::string> labels;
        std::vector<Figures> figures;
        for (std::size_t i = 0; i < item.options.size(); ++i) {
            labels.push_back(item.options[i].label);
            figures.push_back({item.options[i].price, item.options[i].stock});
            EXPECT_EQ(item.options[i].variant, c.rows[i].variantId) << c.name;
            EXPECT_EQ(item.options[i].id.size(), 6u);
        }
        EXPECT_EQ(labels, c.labels) << c.name;
        EXPECT_EQ(figures, c.figures) << c.name;
    }
}

// With 45 variants, 70-character labels and oversized texts, the name is trimmed and then cut to
// 150 characters, the category to 60, the description to 8000 and each label to 60. Only the first
// 40 variants become options.
TEST(StockItem, TextsAndOptionsAreHeldToTheLimitsOfTypedOnes) {
    StockGroup product{7, {}};
    for (int v = 1; v <= 45; ++v) product.rows.push_back(row(7, v, 100, 1, std::string(70, 'x')));
    product.rows[0].name = "  " + std::string(200, 'n') + " ";
    product.rows[0].category = std::string(80, 'c');
    product.rows[0].note = std::string(9000, 'd');
    const Item item = integrations::stockItem(product);
    EXPECT_EQ(item.name, std::string(150, 'n'));
    EXPECT_EQ(item.category, std::string(60, 'c'));
    EXPECT_EQ(item.description, std::string(8000, 'd'));
    ASSERT_EQ(item.options.size(), 40u);
    EXPECT_EQ(item.options.back().label, std::string(60, 'x'));
    EXPECT_EQ(item.options.back().variant, 40);
}

// groupByProduct keeps the order in which each product first appears and gathers its later rows
// there, so product 1 comes first with two rows.
TEST(StockImport, ChoosesKnownProductsOnceWithinTheStoresRoom) {
    const auto products = integrations::groupByProduct(
        {row(1, 11, 100, 1), row(2, 21, 100, 1), row(1, 12, 100, 1), row(3, 31, 100, 1)});
    ASSERT_EQ(products.size(), 3u);
    EXPECT_EQ(products[0].rows.size(), 2u);

    store::Site site;
    site.items.push_back(item(100, {}, 2));
    auto ids = [](const std::vector<const StockGroup*>& chosen) {
        std::vector<std::int64_t> out;
        for (const auto* p : chosen) out.push_back(p->productId);
        return out;
    };
    // Of the asked ids, 9 is unknown, 2 is already in the store and the repeated 3 is taken once,
    // leaving 3 and then 1 in the order asked.
    EXPECT_EQ(ids(integrations::importable(site, products, {3, 9, 2, 1, 3})),
              (std::vector<std::int64_t>{3, 1}));
    // With room for only one more item, only the first of the asked products fits.
    site.items.resize(store::maxItems - 1);
    EXPECT_EQ(ids(integrations::importable(site, products, {3, 1})),
              (std::vector<std::int64_t>{3}));
}

// Product 4's three rows give the lowest positive price, 1200, and a quantity of 2 + 0 + 3 = 5
// after each row is truncated and floored. Non-empty labels become variants, and the category and
// photo flag come from the first row. The second argument sets added.
TEST(StockListing, OneRowPerProductInTheAppsOrder) {
    auto first = row(4, 41, 1500, 2.9, "S");
    first.photo = "p4";
    first.category = "ملابس";
    const auto products = integrations::groupByProduct(
        {first, row(6, 61, 0, 1), row(4, 42, 1200, -0.5, ""), row(4, 43, 0, 3, "L")});
    EXPECT_EQ(integrations::listingRow(products[0], true), Value::parse(R"({"id":4,
        "name":"Produit 4","category":"ملابس","price":1200,"qty":5,"variants":["S","L"],
        "photo":true,"added":true})"));
    EXPECT_EQ(integrations::listingRow(products[1], false), Value::parse(R"({"id":6,
        "name":"Produit 6","category":"","price":0,"qty":1,"variants":[],"photo":false,
        "added":false})"));
}

// Each test gets its own temp folder with a random name, removed afterwards; connectionFile
// overwrites integration.json in it.
class StockLink : public testing::Test {
  protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("stock-link-" + std::to_string(std::random_device()()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    void connectionFile(const std::string& text) const {
        std::ofstream(dir / "integration.json", std::ios::binary | std::ios::trunc) << text;
    }
    fs::path dir;
};

// Keys match in any letter case, other keys are ignored, and leading zeros are accepted, so
// "08080" gives 8080. A port of "abc", "1" or "123456", or no port at all, falls back to 47930.
// "99999" and "00" make the link absent, as do a numeric port, an empty, spaced or line-breaking
// key, a non-object, truncated JSON and a file padded with 70,000 spaces.
TEST_F(StockLink, ReadsThePortAndKeyOfTheConnectionFile) {
    const struct {
        std::string file;
        std::optional<std::string> base;
    } cases[] = {
        {R"({"port":"8080","key":"k-1"})", "http://127.0.0.1:8080"},
        {R"({"Port":"08080","KEY":"k-1","other":1})", "http://127.0.0.1:8080"},
        {R"({"port":"abc","key":"k"})", "http://127.0.0.1:47930"},
        {R"({"port":"1","key":"k"})", "http://127.0.0.1:47930"},
        {R"({"port":"123456","key":"k"})", "http://127.0.0.1:47930"},
        {R"({"key":"k"})", "http://127.0.0.1:47930"},
        {R"({"port":"99999","key":"k"})", std::nullopt},
        {R"({"port":"00","key":"k"})", std::nullopt},
        {R"({"port":8080,"key":"k"})", std::nullopt},
        {R"({"port":"8080","key":""})", std::nullopt},
        {R"({"port":"8080"})", std::nullopt},
        {R"({"port":"8080","key":"a b"})", std::nullopt},
        {R"({"port":"8080","key":"k\r\nX-Other: 1"})", std::nullopt},
        {R"(["8080","k"])", std::nullopt},
        {R"({"port":"8080","key":"k")", std::nullopt},
        {R"({"port":"8080","key":"k","pad":")" + std::string(70'000, ' ') + R"("})", std::nullopt},
    };
    for (const auto& c : cases) {
        connectionFile(c.file);
        const auto link = integrations::stockLink(dir);
        ASSERT_EQ(link.has_value(), c.base.has_value()) << c.file.substr(0, 80);
        if (link) {
            EXPECT_EQ(link->base, *c.base);
        }
    }
    // Once the file is removed there is no link at all.
    fs::remove(dir / "integration.json");
    EXPECT_FALSE(integrations::stockLink(dir));
}

TEST_F(StockLink, TheDataFolderIsTheSettingElseBesideTheProgramsOwn) {
    // The variable's previous value is kept and restored at the end, so the environment is left as
    // it was.
    const char* before = std::getenv("PRALUNEPAGES_STOCK_DATA");
    const std::optional<std::string> kept =
        before ? std::optional<std::string>(before) : std::nullopt;
    setenv("PRALUNEPAGES_STOCK_DATA", dir.c_str(), 1);
    EXPECT_EQ(integrations::stockDataDir("/home/u/.local/share/PraluneVezed"), dir);
    // An empty value counts as unset, so the data folder falls back to a sibling of the given
    // program folder.
    setenv("PRALUNEPAGES_STOCK_DATA", "", 1);
    EXPECT_EQ(integrations::stockDataDir("/home/u/.local/share/PraluneVezed"),
              fs::path("/home/u/.local/share/PraluneStock"));
    if (kept)
        setenv("PRALUNEPAGES_STOCK_DATA", kept->c_str(), 1);
    else
        unsetenv("PRALUNEPAGES_STOCK_DATA");
}

}  // namespace
