// The page view model: cards, options, related products, provinces and addresses.
#include <gtest/gtest.h>

#include "store/rules.h"
#include "storefront/view.h"

using namespace storefront;

namespace {

// Builds an option with only its id, price, variant and stock set. A price of 0 makes card and
// cart fall back to the item price, and a variant of 0 leaves the stock untracked.
store::Option option(std::string id, std::int64_t price = 0, std::int64_t variant = 0,
                     std::optional<std::int64_t> stock = std::nullopt) {
    return {std::move(id), "", price, variant, stock};
}

// The name is "Item " plus the id. The cart catalogue test expects exactly that text, e.g. "Item
// shirt".
store::Item item(std::string id, std::int64_t price, std::vector<store::Option> options,
                 std::string category = "") {
    store::Item i;
    i.id = std::move(id);
    i.name = "Item " + i.id;
    i.price = price;
    i.options = std::move(options);
    i.category = std::move(category);
    return i;
}

// A minimal store with free delivery, the "classic" theme and an Arabic-only language list. Tests
// change single fields of it to reach the case they check.
store::Site site(std::vector<store::Item> items, std::vector<std::string> langs = {"ar"}) {
    store::Site s;
    s.id = "shop00000001";
    s.title = "Souk";
    s.theme = "classic";
    s.currency = "دج";
    s.deliveryMode = "free";
    s.langs = std::move(langs);
    s.items = std::move(items);
    return s;
}

// The pictures the tests' stores name, 1000 × 800 each, as the picture reader would describe
// them; a key is the name's stem followed by zeros.
const store::PictureSet pictures = [] {
    // Any name left out of this set, such as "unreadabl1.jpg", stands for a picture the reader
    // could not read, so a card or page must skip it. Every picture here is 1000 wide, so the
    // largest variant a page names is the one of width 1000.
    store::PictureSet set;
    for (std::string name : {"aaaaaaaaaa.jpg", "bbbbbbbbbb.jpg", "cccccccccc.jpg", "cccccccccc.png",
                             "abcdefghij.jpg", "bbcdefghij.jpg"})
        set[name] = {name.substr(0, 10) + std::string(22, '0'), 1000, 800};
    return set;
}();

// The address of a picture's variant of that width, as pages name it.
std::string variant(std::string_view root, std::string_view name, int width) {
    // This rebuilds the name a page gives a variant: root, "images/", the picture's key, a dash,
    // the width and ".webp". For example, ("/", "aaaaaaaaaa", 1000) gives "/images/aaaaaaaaaa"
    // followed by 22 zeros and "-1000.webp".
    return std::string(root) + "images/" + std::string(name.substr(0, 10)) + std::string(22, '0') +
           "-" + std::to_string(width) + ".webp";
}

// Keeps only the ids, in card order, so the tests can compare which cards appear and in what
// sequence.
std::vector<std::string> ids(const std::vector<CardView>& cards) {
    std::vector<std::string> out;
    for (const auto& c : cards) out.push_back(c.id);
    return out;
}

}  // namespace

// The rule optionMax must keep: without a variant or without a stock value the result is 0,
// meaning untracked. With both, a stock of zero or below gives -1, meaning sold out, and a
// positive stock gives that stock.
TEST(OptionLimit, TrackedOnlyWithAVariantAndAStock) {
    const struct {
        std::int64_t variant;
        std::optional<std::int64_t> stock;
        std::int64_t max;
    } cases[] = {
        {0, std::nullopt, 0}, {0, 0, 0},   {0, -4, 0}, {0, 5, 0},   {7, std::nullopt, 0},
        {7, 0, -1},           {7, -2, -1}, {7, 1, 1},  {7, 40, 40},
    };
    for (const auto& c : cases)
        EXPECT_EQ(store::optionMax(option("o", 0, c.variant, c.stock)), c.max)
            << c.variant << " " << c.stock.value_or(999);
}

// Each case covers one card rule. price and maxPrice are the lowest and highest option prices,
// where an option priced 0 counts as the item price. many means more than one option. quickOpt
// names the only option when it is not sold out. soldOut holds when there are no options or when
// every option is out of stock. An item without options also shows price 0.
TEST(Card, PricesDiscountSoldOutAndQuickAdd) {
    const struct {
        const char* what;
        store::Item item;
        std::int64_t price, maxPrice, oldPrice;
        int discount;
        bool soldOut, many;
        std::string quickOpt;
    } cases[] = {
        {"options priced 0 take the item price", item("a", 1500, {option("o1"), option("o2")}),
         1500, 1500, 0, 0, false, true, ""},
        {"a range", item("b", 1000, {option("o1", 1200), option("o2", 1500)}), 1200, 1500, 0, 0,
         false, true, ""},
        {"one option adds directly", item("c", 900, {option("o1")}), 900, 900, 0, 0, false, false,
         "o1"},
        {"the only option tracked with stock 0", item("d", 900, {option("o1", 0, 3, 0)}), 900, 900,
         0, 0, true, false, ""},
        {"stock 0 without a variant", item("e", 900, {option("o1", 0, 0, 0)}), 900, 900, 0, 0,
         false, false, "o1"},
        {"no options", item("f", 900, {}), 0, 0, 0, 0, true, false, ""},
        {"one of two sold out", item("g", 900, {option("o1", 0, 3, 0), option("o2", 0, 3, 2)}), 900,
         900, 0, 0, false, true, ""},
    };
    for (const auto& c : cases) {
        // The third argument is the base for the card's link and the fourth the root for its
        // picture. The address test below shows them diverging.
        const CardView card = storefront::card(site({}), c.item, pictures, "/fr/", "/");
        EXPECT_EQ(card.price, c.price) << c.what;
        EXPECT_EQ(card.maxPrice, c.maxPrice) << c.what;
        EXPECT_EQ(card.oldPrice, c.oldPrice) << c.what;
        EXPECT_EQ(card.discount, c.discount) << c.what;
        EXPECT_EQ(card.soldOut, c.soldOut) << c.what;
        EXPECT_EQ(card.many, c.many) << c.what;
        EXPECT_EQ(card.quickOpt, c.quickOpt) << c.what;
    }

    // The old price is shown only when it is above a price greater than 0. The discount is (old -
    // price) * 100 / old, rounded to the nearest whole number: 501*100/1500 = 33.4 gives 33, and
    // 2*100/3 = 66.7 gives 67.
    const struct {
        std::int64_t price, oldPrice, shownOld;
        int discount;
    } discounts[] = {
        {2000, 2500, 2500, 20}, {999, 1500, 1500, 33}, {1, 3, 3, 67},
        {2500, 2500, 0, 0},     {3000, 2500, 0, 0},    {0, 2500, 0, 0},
    };
    for (const auto& d : discounts) {
        store::Item i = item("h", d.price, {option("o1")});
        i.oldPrice = d.oldPrice;
        const CardView card = storefront::card(site({}), i, pictures, "/", "/");
        EXPECT_EQ(card.oldPrice, d.shownOld) << d.price << " " << d.oldPrice;
        EXPECT_EQ(card.discount, d.discount) << d.price << " " << d.oldPrice;
    }
}

// The url is base + "p/" + id + "/". cur is the store's currency as stored, not switched to the
// French page's form.
TEST(Card, AddressesAndLabels) {
    store::Item i = item("k3j9x2m1", 1500, {option("o1")}, "Sacs");
    const CardView bare = storefront::card(site({}), i, pictures, "/fr/", "/");
    EXPECT_EQ(bare.url, "/fr/p/k3j9x2m1/");
    EXPECT_EQ(bare.image.src, "");
    EXPECT_EQ(bare.cur, "دج");
    EXPECT_EQ(bare.category, "Sacs");
    // "unreadabl1.jpg" is missing from pictures, so the card uses "abcdefghij.jpg" and builds its
    // address under the root "/preview/s/".
    i.images = {"unreadabl1.jpg", "abcdefghij.jpg", "bbcdefghij.jpg"};  // the first readable one
    EXPECT_EQ(storefront::card(site({}), i, pictures, "/preview/s/", "/preview/s/").image.src,
              variant("/preview/s/", "abcdefghij", 1000));
}

// The widths 360, 720 and 1200 are kept while they do not exceed the picture's width. A picture
// narrower than 1200 then adds its own width, without a duplicate: 300 gives just 300, and 720
// gives 360 and 720. src is the largest variant and smallest the first. The height scales with the
// width, so 4000×3000 comes out as 1200×900.
TEST(Card, PicturesComeInTheWidthsTheyHave) {
    const store::PictureSet set = {
        {"wide000001.jpg", {"a", 4000, 3000}},
        {"small00001.png", {"b", 300, 600}},
        {"edge000001.jpg", {"c", 720, 720}},
        {"bare000001.jpg", {"d", 1200, 1}},
    };
    struct Case {
        std::string name, srcset, src, smallest;
        int width, height;
    };
    const Case cases[] = {
        {"wide000001.jpg",
         "/images/a-360.webp 360w, /images/a-720.webp 720w, /images/a-1200.webp 1200w",
         "/images/a-1200.webp", "/images/a-360.webp", 1200, 900},
        {"small00001.png", "/images/b-300.webp 300w", "/images/b-300.webp", "/images/b-300.webp",
         300, 600},
        {"edge000001.jpg", "/images/c-360.webp 360w, /images/c-720.webp 720w", "/images/c-720.webp",
         "/images/c-360.webp", 720, 720},
        {"bare000001.jpg",
         "/images/d-360.webp 360w, /images/d-720.webp 720w, /images/d-1200.webp 1200w",
         "/images/d-1200.webp", "/images/d-360.webp", 1200, 1},
    };
    for (const auto& c : cases) {
        const ImageView image = imageView(set, "/", c.name);
        EXPECT_EQ(image.srcset, c.srcset) << c.name;
        EXPECT_EQ(image.src, c.src) << c.name;
        EXPECT_EQ(image.smallest, c.smallest) << c.name;
        EXPECT_EQ(image.width, c.width) << c.name;
        EXPECT_EQ(image.height, c.height) << c.name;
    }
    // A picture the reader could not read is no picture at all.
    EXPECT_EQ(imageView(set, "/", "gone000001.jpg").src, "");
}

// The expected values show how view selects and orders content. cards leaves out the hidden item
// and the item priced 0. cats lists categories in first-seen order and leaves out only the hidden
// item's category, so "Unpriced" stays. The fee comes from the flat delivery mode, and whatsappTo
// is the whatsappIntl form of the stored number. assetV is "210" joined with the theme name as
// stored.
TEST(View, CommonFields) {
    store::Site s =
        site({item("a", 1000, {option("o1")}, "B"), item("b", 1000, {option("o1")}, "A"),
              item("c", 1000, {option("o1")}, "B"), item("d", 0, {option("o1")}, "Unpriced"),
              item("e", 1000, {option("o1")}, "Hidden")},
             {"ar", "fr"});
    s.items[4].hidden = true;
    s.deliveryMode = "flat";
    s.deliveryFee = 400;
    s.whatsapp = "0550 12 34 56";
    s.font = "amiri";
    auto shared = std::make_shared<const store::Site>(s);

    const PageView ar = view(shared, pictures, "/", "ar", false);
    EXPECT_EQ(ar.base, "/");
    EXPECT_EQ(ar.dir, "rtl");
    EXPECT_EQ(ar.cats, (std::vector<std::string>{"B", "A", "Unpriced"}));
    EXPECT_EQ(ids(*ar.cards), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(ar.fee, 400);
    EXPECT_EQ(ar.whatsappTo, "213550123456");
    EXPECT_EQ(ar.assetV, "210classic");
    EXPECT_EQ(ar.fontQuery, "Amiri:wght@400;700");
    EXPECT_EQ(ar.fontCSS,
              ":root{--font:'Amiri',system-ui,sans-serif;--hfont:'Amiri',system-ui,sans-serif}");
    EXPECT_EQ(ar.jsText.size(), 16u);
    EXPECT_EQ(ar.jsText.at("added"), "أُضيف إلى السلة");
    EXPECT_GE(ar.year, 2025);

    // This store's primary language is Arabic, so the French preview page prefixes its language to
    // the root. Its card links follow that base.
    const PageView fr = view(shared, pictures, "/preview/x/", "fr", true);
    EXPECT_EQ(fr.base, "/preview/x/fr/");
    EXPECT_EQ(fr.dir, "ltr");
    EXPECT_EQ(fr.jsText.at("added"), "Ajouté au panier");
    EXPECT_EQ(fr.cards->front().url, "/preview/x/fr/p/a/");

    // An unknown theme falls back to the "classic" theme object, but assetV still carries the
    // stored name. An unknown font gives the default font query and no CSS. Free delivery gives a
    // fee of 0.
    s.theme = "nosuch";
    s.font = "nosuch";
    s.deliveryMode = "free";
    const PageView unknown =
        view(std::make_shared<const store::Site>(s), pictures, "/", "ar", false);
    EXPECT_EQ(unknown.theme->id, "classic");
    EXPECT_EQ(unknown.assetV, "210nosuch");
    EXPECT_EQ(unknown.fontQuery, "Cairo:wght@400;600;800");
    EXPECT_EQ(unknown.fontCSS, "");
    EXPECT_EQ(unknown.fee, 0);
}

// The expected values give the order of precedence for the sharing picture. A cover comes first;
// otherwise only the first card's picture is looked at, so a picture on the second card alone
// gives nothing.
TEST(View, SharingPicture) {
    store::Site s = site({item("a", 1000, {option("o1")}), item("b", 1000, {option("o1")})});
    auto og = [&] {
        return view(std::make_shared<const store::Site>(s), pictures, "/", "ar", false).ogImage;
    };
    EXPECT_EQ(og(), "");
    s.items[1].images = {"bbbbbbbbbb.jpg"};
    EXPECT_EQ(og(), "");  // only the first card's picture counts
    s.items[0].images = {"aaaaaaaaaa.jpg"};
    EXPECT_EQ(og(), variant("/", "aaaaaaaaaa", 1000));
    s.cover = "cccccccccc.png";
    EXPECT_EQ(og(), variant("/", "cccccccccc", 1000));
}

// pageView normalises langs before choosing a language. An empty list acts as Arabic alone, and
// entries are trimmed and lowercased, so " FR " becomes "fr". A requested language that is not in
// the list falls back to the first entry. The first language gets the bare root as base, and any
// other gets root + lang + "/".
TEST(PageLanguage, ResolvedAgainstTheNormalisedList) {
    store::Site s = site({}, {});
    EXPECT_EQ(pageView(s, pictures, "/", "fr", false).lang, "ar");
    s.langs = {" FR ", "ar"};
    EXPECT_EQ(pageView(s, pictures, "/", "en", false).lang, "fr");
    EXPECT_EQ(pageView(s, pictures, "/", "ar", false).base, "/ar/");
    EXPECT_EQ(pageView(s, pictures, "/", "fr", false).base, "/");
}

// itemPage sets the title to the item name plus the localized store title. desc flattens the
// description to single-spaced plain text without bullet markers. The site URL's trailing slash is
// dropped before it is joined to the picture path, giving the absolute ogImage. Each option's
// price of 0 becomes the item price, and its max follows optionMax. waText is queryEscape applied
// to the French greeting followed by the name.
TEST(ItemPage, TitleSummaryPicturesOptionsAndWhatsapp) {
    store::Item shirt = item("shirt001", 2800, {option("o1", 0, 7, 0), option("o2", 3000, 7, 3)});
    shirt.name = "Chemise";
    shirt.images = {"aaaaaaaaaa.jpg", "bbbbbbbbbb.jpg"};
    shirt.description = "Coton doux.\n- Taille M\n\n-  Lavage   froid";
    store::Site s = site({shirt}, {"ar", "fr"});
    s.url = "https://souk.pages.dev/";
    s.whatsapp = "0550123456";
    s.tr["fr"].title = "Souk FR";

    PageView v = pageView(s, pictures, "/", "fr", false);
    itemPage(v, s.items[0]);
    EXPECT_EQ(v.page, "item");
    EXPECT_EQ(v.title, "Chemise | Souk FR");
    EXPECT_EQ(v.desc, "Coton doux. Taille M Lavage froid");
    ASSERT_EQ(v.images.size(), 2u);
    EXPECT_EQ(v.images[0].src, variant("/", "aaaaaaaaaa", 1000));
    EXPECT_EQ(v.images[1].src, variant("/", "bbbbbbbbbb", 1000));
    EXPECT_EQ(v.ogImage, "https://souk.pages.dev" + variant("/", "aaaaaaaaaa", 1000));
    EXPECT_EQ(v.canonURL, "https://souk.pages.dev/fr/p/shirt001/");
    ASSERT_EQ(v.opts.size(), 2u);
    EXPECT_EQ(v.opts[0].price, 2800);
    EXPECT_EQ(v.opts[0].max, -1);
    EXPECT_EQ(v.opts[1].price, 3000);
    EXPECT_EQ(v.opts[1].max, 3);
    EXPECT_EQ(v.waText, "Bonjour%2C+je+voudrais+des+informations+sur+Chemise");

    // A translation of the item is used on its page.
    s.items[0].tr["fr"].name = "Chemise <FR>";
    // itemPage is passed the stored item, yet item->name carries the French translation. The page
    // therefore shows that item as the localized copy holds it.
    PageView translated = pageView(s, pictures, "/", "fr", false);
    itemPage(translated, s.items[0]);
    EXPECT_EQ(translated.item->name, "Chemise <FR>");
}

// The cut counts code points, not bytes, so 161 two-byte Arabic letters become 160 letters
// followed by "…". Exactly 160 characters stay uncut. The bullet marker is removed before
// counting.
TEST(ItemPage, DescriptionCutAt160Characters) {
    const std::pair<std::string, std::string> cases[] = {
        {std::string(160, 'a'), std::string(160, 'a')},
        {std::string(161, 'a'), std::string(160, 'a') + "…"},
        {"- " + std::string(160, 'b'), std::string(160, 'b')},
        {[] {
             std::string s;
             for (int i = 0; i < 161; ++i) s += "ب";
             return s;
         }(),
         [] {
             std::string s;
             for (int i = 0; i < 160; ++i) s += "ب";
             return s + "…";
         }()},
    };
    for (const auto& [description, want] : cases) {
        store::Site s = site({item("a", 100, {option("o1")})});
        s.items[0].description = description;
        PageView v = pageView(s, pictures, "/", "ar", false);
        itemPage(v, s.items[0]);
        EXPECT_EQ(v.desc, want);
    }
}

// Related items are at most four others: the same category first, then the rest, each group in
// catalogue order. The current item is never among them. In the smaller store below only one other
// item exists, so only one is returned.
TEST(ItemPage, RelatedTakesTheSameCategoryFirst) {
    std::vector<store::Item> items = {item("me", 100, {option("o")}, "Bags")};
    for (const char* id : {"x1", "x2", "x3", "x4", "x5", "x6"})
        items.push_back(item(id, 100, {option("o")}, "Other"));
    items.push_back(item("same", 100, {option("o")}, "Bags"));
    store::Site s = site(items);

    const struct {
        std::string id;
        std::vector<std::string> related;
    } cases[] = {
        {"me", {"same", "x1", "x2", "x3"}},
        {"x3", {"x1", "x2", "x4", "x5"}},
        {"same", {"me", "x1", "x2", "x3"}},
    };
    for (const auto& c : cases) {
        PageView v = pageView(s, pictures, "/", "ar", false);
        itemPage(v, *std::ranges::find(s.items, c.id, &store::Item::id));
        EXPECT_EQ(ids(v.related), c.related) << c.id;
    }

    store::Site two = site({item("a", 100, {option("o")}), item("b", 100, {option("o")})});
    PageView v = pageView(two, pictures, "/", "ar", false);
    itemPage(v, two.items[0]);
    EXPECT_EQ(ids(v.related), (std::vector<std::string>{"b"}));
}

// cartPage drops repeated codes and codes outside the province table, sorts the rest by code and
// names them in the page language. An empty choice lists every province. The catalogue keeps only
// visible items, keyed by id, each with its 360-wide picture or "" when it has none. Option prices
// of 0 take the item price, and each option carries the optionMax value as max.
TEST(CartPage, ProvincesInCodeOrderAndTheCatalogue) {
    store::Item hidden = item("hid", 100, {option("o")});
    hidden.hidden = true;
    store::Item shirt = item("shirt", 1000, {option("s", 0, 7, 0), option("m", 1200, 7, 4)});
    shirt.images = {"aaaaaaaaaa.jpg"};
    shirt.options[1].label = "M";
    store::Site s = site({shirt, hidden, item("bare", 500, {option("o")})}, {"ar", "en"});

    const struct {
        std::vector<int> chosen;
        const char* lang;
        std::vector<std::pair<int, std::string>> want;
    } cases[] = {
        {{16, 9}, "ar", {{9, "البليدة"}, {16, "الجزائر"}}},
        {{16, 9, 0, 70, 16}, "en", {{9, "Blida"}, {16, "Algiers"}}},
    };
    for (const auto& c : cases) {
        s.wilayas = c.chosen;
        PageView v = pageView(s, pictures, "/", c.lang, false);
        cartPage(v);
        std::vector<std::pair<int, std::string>> got;
        for (const auto& w : v.wilayas) got.emplace_back(w.code, w.name);
        EXPECT_EQ(got, c.want) << c.lang;
    }
    s.wilayas.clear();
    PageView v = pageView(s, pictures, "/preview/s/", "en", true);
    cartPage(v);
    EXPECT_EQ(v.wilayas.size(), 69u);
    EXPECT_EQ(v.title, "Cart | Souk");
    EXPECT_EQ(v.catalog, util::json::Value::parse(R"({"items":{
        "shirt":{"name":"Item shirt","image":"/preview/s/images/aaaaaaaaaa0000000000000000000000-360.webp","url":"/preview/s/en/p/shirt/",
                 "options":{"s":{"label":"","price":1000,"max":-1},"m":{"label":"M","price":1200,"max":4}}},
        "bare":{"name":"Item bare","image":"","url":"/preview/s/en/p/bare/",
                "options":{"o":{"label":"","price":500,"max":0}}}}})"));
}

// The switcher follows the store's language order. The first language's href omits a language
// segment, while the others get "lang/". abs joins the page path to the site URL, and on marks the
// current language. canonURL and abs stay empty in a preview and when the store has no URL, and a
// store with a single language gets no switcher at all.
TEST(Absolute, SwitcherCanonicalAndAlternates) {
    store::Site s = site({}, {"fr", "ar", "en"});
    s.url = "https://souk.pages.dev/";
    PageView v = pageView(s, pictures, "/", "ar", false);
    cartPage(v);
    EXPECT_EQ(v.canonURL, "https://souk.pages.dev/ar/cart/");
    ASSERT_EQ(v.langs.size(), 3u);
    const struct {
        const char* code;
        const char* href;
        const char* abs;
        bool on;
    } want[] = {{"fr", "/cart/", "https://souk.pages.dev/cart/", false},
                {"ar", "/ar/cart/", "https://souk.pages.dev/ar/cart/", true},
                {"en", "/en/cart/", "https://souk.pages.dev/en/cart/", false}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(v.langs[i].code, want[i].code);
        EXPECT_EQ(v.langs[i].href, want[i].href);
        EXPECT_EQ(v.langs[i].abs, want[i].abs);
        EXPECT_EQ(v.langs[i].on, want[i].on);
    }

    PageView preview = pageView(s, pictures, "/preview/p/", "en", true);
    homePage(preview);
    EXPECT_EQ(preview.canonURL, "");
    EXPECT_EQ(preview.langs[2].href, "/preview/p/en/");
    EXPECT_EQ(preview.langs[2].abs, "");

    s.url.clear();
    s.cover = "cccccccccc.jpg";
    PageView unpublished = pageView(s, pictures, "/", "fr", false);
    homePage(unpublished);
    EXPECT_EQ(unpublished.canonURL, "");
    // With no site URL to prefix, the cover's sharing picture stays a relative address.
    EXPECT_EQ(unpublished.ogImage, variant("/", "cccccccccc", 1000));
    EXPECT_EQ(unpublished.langs[0].abs, "");

    s.langs = {"ar"};
    PageView single = pageView(s, pictures, "/", "ar", false);
    homePage(single);
    EXPECT_TRUE(single.langs.empty());
}
