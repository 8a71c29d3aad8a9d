/*
 * Exercises the store record model and its neighbours: reading JSON into store::Site, the key
 * order toJSON writes, and migrate's upgrade of a legacy product and its repairs. It also covers
 * the small rules for language lists, project slugs, price ranges, stock and visibility, then
 * app::siteView and the util name checks. parseSite records a read failure without stopping the
 * test. migrate is expected to return true when the site needs saving and false after quiet
 * normalisations such as dropping an unknown font.
 */
#include "store/model.h"

#include <gtest/gtest.h>

#include "app/site_view.h"
#include "util/patterns.h"

namespace {

// The parse result is dereferenced unchecked, so every text passed here must be valid JSON.
store::Site parseSite(const char* json) {
    store::Site site;
    EXPECT_TRUE(store::read(*util::json::parse(json), site));
    return site;
}

// Collects keys in stored order so tests can compare the exact order that toJSON writes.
std::vector<std::string> keys(const util::json::Value& v) {
    std::vector<std::string> names;
    for (const auto& [key, _] : v.items()) names.push_back(key);
    return names;
}

}  // namespace

TEST(Records, WriteKeysInFieldOrderAndLeaveOutOnlyWhatMayBeLeftOut) {
    store::Site site = parseSite(R"({"id":"s1","items":[{"id":"i1","options":[{"id":"o1"}]}]})");
    store::migrate(site);
    const auto v = store::toJSON(site);
    // Every site field appears even when empty; "product" is not among them, as the migrated site
    // must no longer carry it.
    EXPECT_EQ(keys(v), (std::vector<std::string>{
                           "id",          "title",       "project",    "url",      "createdAt",
                           "updatedAt",   "publishedAt", "theme",      "tagline",  "announcement",
                           "about",       "logo",        "cover",      "currency", "whatsapp",
                           "phone",       "facebook",    "instagram",  "tiktok",   "deliveryMode",
                           "deliveryFee", "wilayas",     "font",       "langs",    "tr",
                           "items",       "stockSynced", "deployments"}));
    EXPECT_EQ(keys(v["items"][0]), (std::vector<std::string>{
                                       "id", "name", "description", "category", "price", "oldPrice",
                                       "images", "options", "hidden", "createdAt", "tr"}));
    EXPECT_EQ(keys(v["items"][0]["options"][0]),
              (std::vector<std::string>{"id", "label", "price"}));

    // sample, stockProduct, variant and stock are missing from the key lists above; once set they
    // are written, and stock 0 still appears, so a set zero differs from unset.
    site.items[0].sample = true;
    site.items[0].stockProduct = 9;
    site.items[0].options[0].variant = 3;
    site.items[0].options[0].stock = 0;
    const auto linked = store::toJSON(site.items[0]);
    EXPECT_EQ(linked["sample"], true);
    EXPECT_EQ(linked["stockProduct"], 9);
    // The optional option fields follow the fixed ones, variant before stock.
    EXPECT_EQ(util::json::encode(linked["options"][0]),
              R"({"id":"o1","label":"","price":0,"variant":3,"stock":0})");
}

TEST(Records, RoundTripThroughJson) {
    const char* text =
        R"({"id":"abc","title":"<b>متجري</b>","langs":["fr","ar"],"tr":{"ar":{"title":"x","tagline":"","announcement":"","about":""}},)"
        R"("wilayas":[16,31],"items":[{"id":"i1","name":"n","price":1200,"options":[{"id":"o1","label":"L","price":0,"stock":5}],"tr":{}}],)"
        R"("deployments":[{"id":"d","url":"https://d.x.pages.dev","at":5}],"theme":"noir","currency":"DA","deliveryMode":"flat","deliveryFee":400})";
    store::Site site = parseSite(text);
    // This text already has a valid theme, currency and delivery mode and an announcement is not
    // needed to be added, so migrate reports nothing to save.
    EXPECT_FALSE(store::migrate(site));
    store::Site again = parseSite(util::json::encode(store::toJSON(site)).c_str());
    // Comparing the encoded text of both passes checks that a read followed by a write keeps
    // everything, including the non-ASCII title and its markup.
    EXPECT_EQ(util::json::encode(store::toJSON(again)), util::json::encode(store::toJSON(site)));
    EXPECT_EQ(again.items[0].options[0].stock, 5);
    EXPECT_EQ(again.wilayas, (std::vector<int>{16, 31}));
}

TEST(Records, WrongTypesAreRefused) {
    store::Site site;
    // Each case puts a wrong JSON type at a different depth: site field, item list, item, wilaya
    // list, root, option.
    for (const char* bad :
         {R"({"title":5})", R"({"items":{}})", R"({"items":[{"price":"12"}]})",
          R"({"wilayas":[1.5]})", R"([])", R"({"items":[{"options":[{"stock":"x"}]}]})"})
        EXPECT_FALSE(store::read(*util::json::parse(bad), site)) << bad;
}

TEST(Migrate, TurnsTheLegacyProductIntoAnItem) {
    // The legacy product has an empty name and currency to test fallbacks, and its delivery
    // settings replace the site's free mode.
    store::Site site =
        parseSite(R"({"id":"s","title":"Old shop","createdAt":77,"theme":"classic","currency":"دج",
        "deliveryMode":"free","items":[],
        "product":{"name":"","tagline":"tag","price":2500,"oldPrice":3000,"currency":"",
                   "description":"  Good bag\n","features":["leather","strap"],"images":["abcdefghij.jpg"],
                   "whatsapp":"0555","deliveryMode":"flat","deliveryFee":300,"wilayas":[16]}})");
    EXPECT_TRUE(store::migrate(site));
    ASSERT_EQ(site.items.size(), 1u);
    const auto& item = site.items[0];
    // An empty product name falls back to the site title.
    EXPECT_EQ(item.name, "Old shop");
    // The description is trimmed, then the features follow after a blank line, one "- " line each.
    EXPECT_EQ(item.description, "Good bag\n\n- leather\n- strap");
    EXPECT_EQ(item.price, 2500);
    EXPECT_EQ(item.oldPrice, 3000);
    EXPECT_EQ(item.images, std::vector<std::string>{"abcdefghij.jpg"});
    EXPECT_EQ(item.createdAt, 77);
    ASSERT_EQ(item.options.size(), 1u);
    EXPECT_EQ(item.options[0].label, "");
    // The single default option gets a generated 6-character id and an empty label.
    EXPECT_EQ(item.options[0].id.size(), 6u);
    EXPECT_EQ(site.tagline, "tag");
    EXPECT_EQ(site.currency, "دج");  // taken over empty, then repaired
    EXPECT_EQ(site.deliveryMode, "flat");
    EXPECT_EQ(site.deliveryFee, 300);
    // The announcement was absent, so the default is filled in.
    EXPECT_EQ(site.announcement, store::defaultAnnouncement);
    EXPECT_FALSE(site.product);
    EXPECT_FALSE(store::toJSON(site).contains("product"));
    // A second migrate finds nothing left to change.
    EXPECT_FALSE(store::migrate(site));
}

TEST(Migrate, RepairsWhatMustBeSavedAndQuietlyFixesTheRest) {
    struct Case {
        const char* json;
        bool changed;
        const char* announcement;
    };
    // The first case is already valid, so it reports false and keeps its explicit empty
    // announcement. The others each carry one problem (unknown theme, empty currency, unknown
    // delivery mode, missing items, null items) and must report a change. An absent announcement
    // gains the default, while "hi" survives.
    const Case cases[] = {
        {R"({"theme":"classic","currency":"دج","deliveryMode":"free","items":[],"announcement":""})",
         false, ""},
        {R"({"theme":"pink","currency":"دج","deliveryMode":"free","items":[]})", true,
         store::defaultAnnouncement.data()},
        {R"({"theme":"classic","currency":"","deliveryMode":"free","items":[],"announcement":"hi"})",
         true, "hi"},
        {R"({"theme":"classic","currency":"دج","deliveryMode":"cod","items":[]})", true,
         store::defaultAnnouncement.data()},
        {R"({"theme":"classic","currency":"دج","deliveryMode":"free"})", true,
         store::defaultAnnouncement.data()},
        {R"({"theme":"classic","currency":"دج","deliveryMode":"free","items":null,"font":"comic","langs":[]})",
         true, store::defaultAnnouncement.data()},
    };
    for (const auto& c : cases) {
        store::Site site = parseSite(c.json);
        EXPECT_EQ(store::migrate(site), c.changed) << c.json;
        EXPECT_EQ(site.announcement, c.announcement) << c.json;
    }
    store::Site quiet = parseSite(
        R"({"theme":"classic","currency":"دج","deliveryMode":"free","items":[{"id":"x","options":[{"id":"o"}]}],
        "font":"comic","langs":["EN"," ","xx","en","fr"]})");
    // Dropping the unknown font and normalising langs are quiet repairs, so migrate still returns
    // false.
    EXPECT_FALSE(store::migrate(quiet));
    EXPECT_EQ(quiet.font, "");
    EXPECT_EQ(quiet.langs, (std::vector<std::string>{"en", "fr"}));
    store::Site noOptions = parseSite(
        R"({"theme":"classic","currency":"دج","deliveryMode":"free","items":[{"id":"x"}]})");
    // An item with no options is given one, and that counts as a change to save.
    EXPECT_TRUE(store::migrate(noOptions));
    EXPECT_EQ(noOptions.items[0].options.size(), 1u);
}

TEST(Rules, NormLangs) {
    using L = std::vector<std::string>;
    // Codes are lowercased and trimmed, blank, unknown and repeated ones are dropped, and
    // first-appearance order is kept; an empty list becomes {"ar"}.
    EXPECT_EQ(store::normLangs({"EN", " ", "xx", "en", "fr"}), (L{"en", "fr"}));
    EXPECT_EQ(store::normLangs({}), L{"ar"});
    EXPECT_EQ(store::normLangs({" Ar ", "FR", "ar"}), (L{"ar", "fr"}));
}

TEST(Rules, ProjectSlug) {
    // Slugs are lowercase ASCII words joined by single dashes with outer dashes trimmed, cut to 40
    // characters; a title with nothing usable becomes "shop". 39 a's plus " b" shows that a dash
    // left at the cut is dropped too.
    const std::pair<std::string, std::string> cases[] = {
        {"Ma Boutique!", "ma-boutique"},
        {"متجري", "shop"},
        {"Souk 2025 — Alger", "souk-2025-alger"},
        {"--Hello--World--", "hello-world"},
        {"", "shop"},
        {std::string(60, 'a'), std::string(40, 'a')},
        {std::string(39, 'a') + " b", std::string(39, 'a')},
    };
    for (const auto& [title, slug] : cases) EXPECT_EQ(store::projectSlug(title), slug) << title;
}

TEST(Rules, PricesStockAndVisibility) {
    store::Item item;
    item.price = 1000;
    item.name = "x";
    // The zero-priced option does not pull the minimum below 900; the range spans the option
    // prices 900 to 1200.
    item.options = {{"a", "", 0, 0, {}}, {"b", "", 1200, 0, {}}, {"c", "", 900, 0, {}}};
    EXPECT_EQ(store::priceRange(item), std::make_pair(std::int64_t{900}, std::int64_t{1200}));
    EXPECT_TRUE(store::isVisible(item));

    store::Item linked;
    // Stock 0 on the only option means sold out, while unset stock does not. An item with no
    // options is sold out and its range is 0 to 0.
    linked.options = {{"a", "", 0, 7, 0}};
    EXPECT_TRUE(store::soldOut(linked));
    linked.options[0].stock.reset();
    EXPECT_FALSE(store::soldOut(linked));
    linked.options.clear();
    EXPECT_TRUE(store::soldOut(linked));
    EXPECT_EQ(store::priceRange(linked), std::make_pair(std::int64_t{0}, std::int64_t{0}));
}

TEST(SiteView, ShowsTenNewestDeploymentsDirtyAndVisibleCategories) {
    store::Site site = parseSite(R"({"theme":"classic","currency":"دج","deliveryMode":"free",
        "items":[{"id":"a","category":"Bags","hidden":true},{"id":"b","category":""}]})");
    // Deployments d1 to d15 carry at values 1 to 15; the view keeps the ten newest, newest first,
    // d15 down to d6.
    for (int i = 1; i <= 15; ++i) site.deployments.push_back({"d" + std::to_string(i), "", i});
    auto view = app::siteView(site);
    ASSERT_EQ(view["deployments"].size(), 10u);
    EXPECT_EQ(view["deployments"][0]["id"], "d15");
    EXPECT_EQ(view["deployments"][9]["id"], "d6");
    // The only category belongs to a hidden item and the other is empty, so categories is null.
    EXPECT_TRUE(view["categories"].is_null());
    EXPECT_TRUE(view["dirty"]);

    site.items[1].category = "Watches";
    site.items.push_back(site.items[1]);
    site.items.push_back(site.items[0]);
    site.items.back().hidden = false;
    site.publishedAt = 10;
    site.updatedAt = 10;
    view = app::siteView(site);
    // Categories come from visible items, in item order and without repeats: Watches from items 1
    // and 2, Bags from the unhidden copy of item 0.
    EXPECT_EQ(util::json::encode(view["categories"]), R"(["Watches","Bags"])");
    // Equal updatedAt and publishedAt mean clean; a later update makes the site dirty again.
    EXPECT_FALSE(view["dirty"]);
    site.updatedAt = 11;
    EXPECT_TRUE(app::siteView(site)["dirty"]);
}

TEST(Patterns, Identifiers) {
    // Image names need ten lowercase letters or digits and a jpg or webp extension; anything else
    // fails, including path pieces and a trailing slash.
    EXPECT_TRUE(util::isImageName("abcdefghij.jpg"));
    EXPECT_TRUE(util::isImageName("0123456789.webp"));
    for (const char* bad : {"abcdefghi.jpg", "ABCDEFGHIJ.jpg", "abcdefghij.gif", "abcdefghij.jpgx",
                            "../../sites", "abcdefghij.jpg/", "abcdefghij..jpg"})
        EXPECT_FALSE(util::isImageName(bad)) << bad;
    // Project names are 2 to 58 lowercase letters, digits or inner dashes.
    EXPECT_TRUE(util::isProjectName("ab"));
    EXPECT_TRUE(util::isProjectName("my-shop-x1y2"));
    for (const std::string& bad :
         std::vector<std::string>{"a", "-ab", "ab-", "Ab", "a_b", std::string(59, 'a')})
        EXPECT_FALSE(util::isProjectName(bad)) << bad;
    EXPECT_TRUE(util::isProjectName(std::string(58, 'a')));
    // Account ids are 32 lowercase hex digits. For tokens, 39 characters is too short, 121 too
    // long, and a dot is not allowed.
    EXPECT_TRUE(util::isCloudflareAccount("0123456789abcdef0123456789abcdef"));
    EXPECT_FALSE(util::isCloudflareAccount("0123456789ABCDEF0123456789abcdef"));
    EXPECT_TRUE(util::isCloudflareToken(std::string(40, 'a') + "-_Z9"));
    EXPECT_FALSE(util::isCloudflareToken(std::string(39, 'a')));
    EXPECT_FALSE(util::isCloudflareToken(std::string(121, 'a')));
    EXPECT_FALSE(util::isCloudflareToken(std::string(40, 'a') + "."));
    // The part before the colon must be non-empty digits, and the part after it must not be as
    // short as "short".
    EXPECT_TRUE(util::isTelegramToken("123456:ABCdefGHIjklMNOpqrSTU_-x"));
    EXPECT_FALSE(util::isTelegramToken(":ABCdefGHIjklMNOpqrSTU_-x"));
    EXPECT_FALSE(util::isTelegramToken("12a:ABCdefGHIjklMNOpqrSTU_-x"));
    EXPECT_FALSE(util::isTelegramToken("123:short"));
    // Only digits and the plus sign are kept, so the "0" inside the brackets stays.
    EXPECT_EQ(util::phoneChars("+213 (0)555-12 34"), "+21305551234");
}
