// Rendered pages, the store style sheet and the file set of a published store.
#include <gtest/gtest.h>

#include <algorithm>

#include "storefront/files.h"
#include "storefront/render.h"
#include "util/embedded.h"

using namespace storefront;

namespace {

// True when part occurs anywhere in the page.
bool has(const std::string& html, std::string_view part) {
    return html.find(part) != std::string::npos;
}

// Counts occurrences by stepping one character past each match, so overlapping matches are counted
// too.
std::size_t count(const std::string& html, std::string_view part) {
    std::size_t n = 0;
    for (auto at = html.find(part); at != std::string::npos; at = html.find(part, at + 1)) ++n;
    return n;
}

// The pictures the tests' stores name, as the picture reader would describe them.
const store::PictureSet pictures = {
    {"abcdefghij.jpg", {"a1b2c3d4e5f60718293a4b5c6d7e8f90", 1000, 750}},
    {"bcdefghijk.jpg", {"b1b2c3d4e5f60718293a4b5c6d7e8f90", 500, 500}},
    {"logo000001.png", {"c1b2c3d4e5f60718293a4b5c6d7e8f90", 300, 100}},
    {"cover00001.jpg", {"d1b2c3d4e5f60718293a4b5c6d7e8f90", 1600, 600}},
};

// Builds a visible item with one option. The option's id is o plus the first five characters of
// the item id (hat00001 gives ohat00), with an empty label, price 0, variant 0 and no stock
// figure.
store::Item product(std::string id, std::string name, std::int64_t price) {
    store::Item i;
    i.id = std::move(id);
    i.name = std::move(name);
    i.price = price;
    i.options = {{"o" + i.id.substr(0, 5), "", 0, 0, std::nullopt}};
    return i;
}

// A store in Arabic only, with free delivery, the classic theme and two visible items priced 2500
// and 900. Each test edits its own copy.
store::Site shop() {
    store::Site s;
    s.id = "shop00000001";
    s.title = "Souk";
    s.theme = "classic";
    s.currency = "دج";
    s.deliveryMode = "free";
    s.langs = {"ar"};
    s.items = {product("bag00001", "Sac", 2500), product("hat00001", "Chapeau", 900)};
    return s;
}

// Renders the home page at base /, or at /preview/<id>/ for a preview. A render error fails the
// test and yields an empty page, so the checks that follow fail rather than crash.
std::string home(const store::Site& s, std::string_view lang = "ar", bool preview = false) {
    auto html = renderHome(s, pictures, preview ? "/preview/" + s.id + "/" : "/", lang, preview);
    EXPECT_TRUE(html) << html.error();
    return html.value_or("");
}

// Renders items[index] as a published page at base /. index must be in range because it is not
// checked.
std::string itemPage(const store::Site& s, std::size_t index, std::string_view lang = "ar") {
    auto html = renderItem(s, pictures, s.items[index], "/", lang, false);
    EXPECT_TRUE(html) << html.error();
    return html.value_or("");
}

// Renders the cart page as published. The cart carries the catalogue, province list and delivery
// fee that the page script reads.
std::string cart(const store::Site& s, std::string_view lang = "ar") {
    auto html = renderCart(s, pictures, "/", lang, false);
    EXPECT_TRUE(html) << html.error();
    return html.value_or("");
}

}  // namespace

// Start-up stops with this error rather than fail every page later.
TEST(PageTemplate, AFileThatCannotServeSaysWhy) {
    // These pieces supply every defined section except page. The cases drop page or trust, give an
    // unfinished define line or an empty file, or open a section ({{#t}}) that is never closed.
    // That last error is prefixed with the name of the piece it is in.
    const std::string pieces =
        "{{!define card}}\n<b>{{Name}}</b>\n{{!define trust}}\nok\n{{!define delivery}}\nfree\n"
        "{{!define waIcon}}\n<svg></svg>\n";
    const struct {
        std::string file;
        std::string error;
    } cases[] = {
        {"{{!define page}}\n<p>{{#t}}</p>\n" + pieces, "page: "},
        {pieces, "page template lacks page"},
        {"{{!define page}}\n<p></p>\n{{!define card}}\n", "page template lacks trust"},
        {"{{!define page", "page template lacks page"},
        {"", "page template lacks page"},
    };
    // Only the start of the message is fixed, so the parser's detail after the prefix may change.
    for (const auto& c : cases) {
        const auto checked = checkTemplates(c.file);
        ASSERT_FALSE(checked) << c.file;
        EXPECT_TRUE(checked.error().starts_with(c.error)) << checked.error();
    }
    // With a well-formed page added, the same pieces pass.
    EXPECT_TRUE(checkTemplates("{{!define page}}\n<p>{{Title}}</p>\n" + pieces));
}

// Triple braces insert a value without escaping, so only names ending in HTML or JSON, or FontCSS,
// may use them. {{& is the other unescaped form and must not appear at all.
TEST(PageTemplate, ParsesAndInsertsUnescapedOnlyMarkupJSONAndFontCSS) {
    EXPECT_TRUE(prepareTemplates());
    const std::string_view file = *util::embeddedFile("src/storefront/assets/store.mustache");
    for (auto at = file.find("{{{"); at != std::string_view::npos; at = file.find("{{{", at + 1)) {
        // name is the text between {{{ and the next }}}.
        const auto name = file.substr(at + 3, file.find("}}}", at) - at - 3);
        EXPECT_TRUE(name.ends_with("HTML") || name.ends_with("JSON") || name == "FontCSS") << name;
    }
    EXPECT_FALSE(file.find("{{&") != std::string_view::npos);
}

// A one-language store has no language switcher, alternates or preview flag. With three languages
// and a known address, the French page is ltr, links every language and marks the current one, and
// gives alternates and a canonical address under /fr/. Arabic, first in langs, sits at /. A
// preview drops the alternate and canonical links and prefixes asset links with its own base.
TEST(HomePage, LanguagesSwitcherAndAlternates) {
    store::Site s = shop();
    const std::string one = home(s);
    EXPECT_TRUE(has(one, R"(<html lang="ar" dir="rtl">)"));
    EXPECT_FALSE(has(one, "class=\"langs\""));
    EXPECT_FALSE(has(one, "data-langs"));
    EXPECT_FALSE(has(one, "rel=\"alternate\""));
    EXPECT_FALSE(has(one, "data-preview"));

    s.langs = {"ar", "fr", "en"};
    s.url = "https://souk.pages.dev";
    const std::string fr = home(s, "fr");
    EXPECT_TRUE(has(fr, R"(<html lang="fr" dir="ltr">)"));
    EXPECT_TRUE(has(fr, R"(data-langs="ar,fr,en")"));
    EXPECT_EQ(count(fr, "data-l=\""), 3u);
    EXPECT_TRUE(has(fr, R"(data-l="fr" class="on" aria-current="true">fr</a>)"));
    EXPECT_TRUE(has(fr, R"(<a href="/" hreflang="ar" lang="ar" data-l="ar">عربي</a>)"));
    EXPECT_TRUE(
        has(fr, R"(<link rel="alternate" hreflang="en" href="https://souk.pages.dev/en/">)"));
    EXPECT_TRUE(has(fr, R"(<link rel="canonical" href="https://souk.pages.dev/fr/">)"));
    // The French page's currency attribute is DA, not the Arabic text held in the site's currency
    // field.
    EXPECT_TRUE(has(fr, R"(data-currency="DA")"));

    const std::string preview = home(s, "fr", true);
    EXPECT_TRUE(has(preview, R"(data-preview="1")"));
    EXPECT_FALSE(has(preview, "rel=\"alternate\""));
    EXPECT_FALSE(has(preview, "rel=\"canonical\""));
    EXPECT_TRUE(has(preview, R"(href="/preview/shop00000001/assets/store-210classic.css")"));
}

// With every item hidden, a coming-soon line replaces the search box and grid, while the trust and
// about sections remain.
TEST(HomePage, WithoutVisibleItemsShowsSoonButKeepsTrustAndAbout) {
    store::Site s = shop();
    for (auto& i : s.items) i.hidden = true;
    s.about = "Depuis 2019";
    const std::string html = home(s);
    EXPECT_TRUE(has(html, "<p class=\"none\">المتجر يُجهَّز، عد قريباً.</p>"));
    EXPECT_FALSE(has(html, "id=\"q\""));
    EXPECT_FALSE(has(html, "id=\"grid\""));
    EXPECT_TRUE(has(html, "<section class=\"trust\">"));
    EXPECT_TRUE(has(
        html, "<section class=\"about wrap\"><h2>من نحن</h2><div dir=\"auto\"><p>Depuis 2019</p>"));
}

// Free delivery ignores the fee (400 here) and names how many provinces are chosen, 3 in this
// case. Flat delivery shows the fee with a space between thousands (1500 as 1 500), and the cart
// also gets the raw number as data-fee.
TEST(Pages, DeliveryFeeAndProvinceCount) {
    store::Site s = shop();
    s.wilayas = {16, 9, 31};
    const struct {
        const char* mode;
        std::int64_t fee;
        std::vector<const char*> homeHas, itemHas, cartHas;
    } cases[] = {
        {"free",
         400,
         {"<b>توصيل مجاني</b><span>إلى 3 ولاية</span>"},
         {"<li>توصيل مجاني</li>"},
         {"<span>التوصيل</span><span>مجاني</span>"}},
        {"flat",
         1500,
         {"<b>توصيل بـ <span class=\"money\"><bdi>1 500</bdi> دج</span></b>"},
         {"<li>التوصيل: <span class=\"money\"><bdi>1 500</bdi> دج</span></li>"},
         {"<span class=\"money\"><bdi>1 500</bdi> دج</span>", "data-fee=\"1500\""}},
    };
    for (const auto& c : cases) {
        s.deliveryMode = c.mode;
        s.deliveryFee = c.fee;
        const std::string h = home(s), i = itemPage(s, 0), k = cart(s);
        for (auto part : c.homeHas) EXPECT_TRUE(has(h, part)) << c.mode << ": " << part;
        for (auto part : c.itemHas) EXPECT_TRUE(has(i, part)) << c.mode << ": " << part;
        for (auto part : c.cartHas) EXPECT_TRUE(has(k, part)) << c.mode << ": " << part;
    }
    // Province options come sorted by code and zero-padded (9 as 09). While Arabic is the only
    // language, the French cart still uses the Arabic prompt and names. Once fr is in langs it
    // uses French ones.
    EXPECT_TRUE(
        has(cart(s, "fr"),
            R"(<option value="">اختر الولاية</option><option value="9">09 - البليدة</option>)"));
    s.langs = {"ar", "fr"};
    const std::string k = cart(s, "fr");
    EXPECT_TRUE(has(
        k,
        R"(<option value="">Choisir la wilaya</option><option value="9">09 - Blida</option><option value="16">16 - Alger</option><option value="31">31 - Oran</option></select>)"));
}

// Option fields are id, label, price, variant and stock. Stock 0 marks an option out: data-max -1,
// disabled, with a sold-out label. Stock 2 becomes data-max 2, and price 0 falls back to the item
// price (2500). When the only option is sold out, it becomes a hidden input and the page shows a
// sold-out note with no quantity or buy-now, but keeps the wa link and perks. With no options
// there is no opt input, and the item still counts as sold out.
TEST(ItemPage, OptionsHiddenInputAndSoldOut) {
    store::Site s = shop();
    s.items[0].options = {{"s", "S", 0, 7, 0}, {"m", "M", 2700, 7, 2}};
    s.items[1].options[0].variant = 7;
    s.items[1].options[0].stock = 0;
    s.whatsapp = "0550123456";

    const std::string many = itemPage(s, 0);
    EXPECT_TRUE(has(
        many,
        R"(<label class="opt out"><input type="radio" name="opt" value="s" data-price="2500" data-max="-1" disabled><span><bdi dir="auto">S</bdi> · نفد</span></label>)"));
    EXPECT_TRUE(has(
        many,
        R"(<label class="opt"><input type="radio" name="opt" value="m" data-price="2700" data-max="2"><span><bdi dir="auto">M</bdi></span></label>)"));
    EXPECT_TRUE(has(many, "id=\"b-qty\""));
    EXPECT_TRUE(has(many, R"(<p class="b-msg" id="b-msg" role="status"></p>)"));

    const std::string soldOut = itemPage(s, 1);
    EXPECT_TRUE(
        has(soldOut,
            R"(<input type="hidden" name="opt" value="ohat00" data-price="900" data-max="-1">)"));
    EXPECT_FALSE(has(soldOut, "role=\"radiogroup\""));
    EXPECT_TRUE(has(soldOut, "<p class=\"soldout\">نفدت الكمية حالياً</p>"));
    EXPECT_FALSE(has(soldOut, "b-qty"));
    EXPECT_FALSE(has(soldOut, "b-now"));
    EXPECT_TRUE(has(soldOut, "class=\"wa\""));
    EXPECT_TRUE(has(soldOut, "<ul class=\"perks\">"));

    s.items[1].options.clear();
    const std::string none = itemPage(s, 1);
    EXPECT_FALSE(has(none, "name=\"opt\""));
    EXPECT_TRUE(has(none, "class=\"soldout\""));
}

// A picture in the set is served as /images/<key>-<width>.webp at its variant widths, with width
// and height set so the layout keeps its room. A picture missing from the set is left out
// entirely. The 1600 by 600 cover is given as 1200 by 450, its widest variant with the ratio kept.
// The 300-wide logo has its own width only.
TEST(Pages, PicturesOfferTheirWidthsAndReserveTheirRoom) {
    store::Site s = shop();
    s.logo = "logo000001.png";
    s.cover = "cover00001.jpg";
    s.items[0].images = {"abcdefghij.jpg", "bcdefghijk.jpg"};
    s.items[1].images = {"unreadabl1.jpg"};  // not in the set: shown as no picture
    const std::string a = "/images/a1b2c3d4e5f60718293a4b5c6d7e8f90";
    const std::string b = "/images/b1b2c3d4e5f60718293a4b5c6d7e8f90";
    const std::string h = home(s);
    EXPECT_TRUE(
        has(h, R"(<link rel="icon" href="/images/c1b2c3d4e5f60718293a4b5c6d7e8f90-300.webp">)"));
    EXPECT_TRUE(has(
        h,
        R"(<img src="/images/c1b2c3d4e5f60718293a4b5c6d7e8f90-300.webp" srcset="/images/c1b2c3d4e5f60718293a4b5c6d7e8f90-300.webp 300w" sizes="160px" width="300" height="100" alt="">)"));
    EXPECT_TRUE(has(
        h,
        R"(<img class="hero-img" src="/images/d1b2c3d4e5f60718293a4b5c6d7e8f90-1200.webp" srcset="/images/d1b2c3d4e5f60718293a4b5c6d7e8f90-360.webp 360w, /images/d1b2c3d4e5f60718293a4b5c6d7e8f90-720.webp 720w, /images/d1b2c3d4e5f60718293a4b5c6d7e8f90-1200.webp 1200w" sizes="100vw" width="1200" height="450")"));
    EXPECT_TRUE(
        has(h, "<img src=\"" + a + "-1000.webp\" srcset=\"" + a + "-360.webp 360w, " + a +
                   "-720.webp 720w, " + a +
                   "-1000.webp 1000w\" sizes=\"(max-width:560px) 50vw, 300px\" width=\"1000\" "
                   "height=\"750\" alt=\"Sac\">"));
    EXPECT_EQ(count(h, "<img"), 3u);  // logo, cover, one card
    EXPECT_FALSE(has(h, "unreadabl1"));

    const std::string i = itemPage(s, 0);
    EXPECT_TRUE(
        has(i, "<img id=\"g-img\" src=\"" + a + "-1000.webp\" srcset=\"" + a + "-360.webp 360w, " +
                   a + "-720.webp 720w, " + a +
                   "-1000.webp 1000w\" sizes=\"(max-width:860px) 100vw, 600px\" width=\"1000\" "
                   "height=\"750\""));
    // A thumbnail is drawn from the narrowest and hands the main picture all of its widths.
    EXPECT_TRUE(has(i, "data-src=\"" + b + "-500.webp\" data-srcset=\"" + b + "-360.webp 360w, " +
                           b + "-500.webp 500w\""));
    // The thumbnail shows the 360 variant but still reports the picture's full 500 by 500.
    EXPECT_TRUE(has(i, "<img src=\"" + b +
                           "-360.webp\" width=\"500\" height=\"500\" alt=\"\" loading=\"lazy\">"));
}

// Every merchant field is HTML-escaped, quotes included (&#34; and &#39;). An address starting
// with javascript: becomes #, other addresses are escaped as attributes, and the phone is
// percent-encoded in its tel: link. A translated title is escaped the same way.
TEST(Pages, MerchantMarkupStaysText) {
    store::Site s = shop();
    s.title = "A<b>&\"'";
    s.tagline = "<i>tag</i>";
    s.announcement = "<marquee>";
    s.about = "<script>x</script>";
    s.langs = {"ar", "fr"};
    s.facebook = "javascript:alert(1)";
    s.instagram = "https://instagram.com/a?b=1&c=\"x\"";
    s.phone = "0550\"><script>";
    s.items[0].name = "</script><script>alert(1)</script>";
    s.items[0].category = "<em>cat</em>";
    s.items[0].description = "line <script>\n- <img src=x>";
    s.items[0].options = {{"o1", "<u>L</u>", 0, 0, std::nullopt}, {"o2", "M", 0, 0, std::nullopt}};
    s.tr["fr"].title = "<h1>FR</h1>";

    const std::string escapedTitle = "A&lt;b&gt;&amp;&#34;&#39;";
    const std::string h = home(s), i = itemPage(s, 0), k = cart(s), f = home(s, "fr");
    for (const std::string* page : {&h, &i, &k}) {
        EXPECT_FALSE(has(*page, "<b>&")) << *page;
        EXPECT_FALSE(has(*page, "<script>alert")) << *page;
        EXPECT_FALSE(has(*page, "javascript:")) << *page;
        EXPECT_TRUE(has(*page, "<span dir=\"auto\">" + escapedTitle + "</span></a>"));  // brand
        EXPECT_TRUE(has(*page, "© ")) << *page;
        EXPECT_TRUE(has(*page, " " + escapedTitle + "</p>"));  // footer
        EXPECT_TRUE(has(*page, R"(<a href="#" target="_blank" rel="noopener">فيسبوك</a>)"));
        EXPECT_TRUE(has(*page, R"(href="https://instagram.com/a?b=1&amp;c=%22x%22")"));
        EXPECT_TRUE(has(*page, R"(<a href="tel:0550%22%3E%3Cscript%3E" dir="ltr">)"));
    }
    EXPECT_TRUE(has(h, "<title>" + escapedTitle + "</title>"));
    EXPECT_TRUE(has(h, R"(<meta property="og:title" content=")" + escapedTitle + "\">"));
    EXPECT_TRUE(has(h, "<h1 dir=\"auto\">" + escapedTitle + "</h1>"));
    EXPECT_TRUE(has(h, "<p dir=\"auto\">&lt;i&gt;tag&lt;/i&gt;</p>"));
    EXPECT_TRUE(has(h, "<div class=\"ann\" dir=\"auto\">&lt;marquee&gt;</div>"));
    EXPECT_TRUE(has(h, "<p>&lt;script&gt;x&lt;/script&gt;</p>"));
    EXPECT_TRUE(has(h, R"(data-cat="&lt;em&gt;cat&lt;/em&gt;")"));
    EXPECT_TRUE(has(h, "<small class=\"ccat\" dir=\"auto\">&lt;em&gt;cat&lt;/em&gt;</small>"));
    EXPECT_TRUE(has(f, "<h1 dir=\"auto\">&lt;h1&gt;FR&lt;/h1&gt;</h1>"));
    // The description's first line becomes an escaped paragraph and its "- " lines an escaped
    // list.
    EXPECT_TRUE(has(i, "<p>line &lt;script&gt;</p><ul><li>&lt;img src=x&gt;</li></ul>"));
    EXPECT_TRUE(has(i, "<span><bdi dir=\"auto\">&lt;u&gt;L&lt;/u&gt;</bdi></span>"));
    EXPECT_TRUE(has(i, R"(<span dir="auto">&lt;em&gt;cat&lt;/em&gt;</span></nav>)"));
    EXPECT_TRUE(
        has(k, R"("name":"\u003c/script\u003e\u003cscript\u003ealert(1)\u003c/script\u003e")"));
    EXPECT_EQ(count(k, "</script>"), 3u);  // catalogue, texts, page script
}

// A store sheet is base.css, a newline, then the theme's sheet. An empty, unknown or path-like
// theme id gives base.css and the newline alone, so an id cannot reach another asset file. Each
// theme sheet opens with a comment, and each combined sheet stays under 24 KiB.
TEST(StoreCSS, BaseSheetThenTheThemeSheet) {
    const std::string base(*util::embeddedFile("src/storefront/assets/base.css"));
    for (const auto& theme : themes()) {
        const std::string sheet(
            *util::embeddedFile("src/storefront/assets/theme-" + std::string(theme.id) + ".css"));
        EXPECT_EQ(storeCSS(theme.id), base + "\n" + sheet);
        EXPECT_TRUE(sheet.starts_with("/* ")) << theme.id;
        EXPECT_LT(storeCSS(theme.id).size(), 24u * 1024) << theme.id;
    }
    EXPECT_EQ(storeCSS(""), base + "\n");
    EXPECT_EQ(storeCSS("nosuch"), base + "\n");
    EXPECT_EQ(storeCSS("../base"), base + "\n");
}

// storeFiles rewrites langs in place, lowercased and with repeats removed (FR, ar, fr becomes fr,
// ar). Pages of the first language sit at the root and the others under /<lang>/. Hidden items,
// unnamed items and items priced 0 get no page. Each language lists home, cart, then items,
// followed by 404, robots.txt, the sitemap, the sheet and the script.
TEST(StoreFiles, PathsAndOrderOfAFrenchFirstStore) {
    store::Site s = shop();
    s.langs = {"FR", "ar", "fr"};
    s.url = "https://souk.pages.dev";
    s.items.push_back(product("hidden01", "Caché", 100));
    s.items.back().hidden = true;
    s.items.push_back(product("noname01", "", 100));
    s.items.push_back(product("free0001", "Gratuit", 0));
    auto files = storeFiles(s, pictures);
    ASSERT_TRUE(files) << files.error();
    EXPECT_EQ(s.langs, (std::vector<std::string>{"fr", "ar"}));

    std::vector<std::string> got;
    for (const auto& f : *files) got.push_back(f.path);
    const std::vector<std::string> want = {
        "/index.html",
        "/cart/index.html",
        "/p/bag00001/index.html",
        "/p/hat00001/index.html",
        "/ar/index.html",
        "/ar/cart/index.html",
        "/ar/p/bag00001/index.html",
        "/ar/p/hat00001/index.html",
        "/404.html",
        "/robots.txt",
        "/sitemap.xml",
        "/assets/store-210classic.css",
        "/assets/store-210classic.js",
    };
    EXPECT_EQ(got, want);
    EXPECT_TRUE(has((*files)[0].body, R"(<html lang="fr" dir="ltr">)"));
    // Index 6 is the Arabic bag page, whose canonical address and data-base carry the /ar/ prefix.
    EXPECT_TRUE(has((*files)[6].body,
                    R"(<link rel="canonical" href="https://souk.pages.dev/ar/p/bag00001/">)"));
    EXPECT_TRUE(has((*files)[6].body, R"(data-base="/ar/")"));
    EXPECT_EQ((*files)[11].body, storeCSS("classic"));
    EXPECT_EQ((*files)[12].body, storeScript());
}

// Returns the first file with this path, or a static File with an empty path when none matches, so
// a test can check for absence by path.
const File& fileAt(const std::vector<File>& files, std::string_view path) {
    static const File none;
    auto found = std::ranges::find(files, path, &File::path);
    return found == files.end() ? none : *found;
}

// A trailing slash on the store address is not doubled. The sitemap has one entry per page per
// language, each naming every language version, and leaves out the 404 page.
TEST(StoreFiles, SearchEnginesGetASiteMapOfEveryPageInEveryLanguageAndAPageForUnknownAddresses) {
    store::Site s = shop();
    s.langs = {"fr", "ar"};
    s.url = "https://souk.pages.dev/";
    auto files = storeFiles(s, pictures);
    ASSERT_TRUE(files) << files.error();

    EXPECT_EQ(fileAt(*files, "/robots.txt").body,
              "User-agent: *\nAllow: /\nSitemap: https://souk.pages.dev/sitemap.xml\n");
    const std::string map = fileAt(*files, "/sitemap.xml").body;
    EXPECT_EQ(count(map, "<url>"), 8u);  // home, cart and two products, in two languages
    EXPECT_TRUE(has(
        map,
        "<url><loc>https://souk.pages.dev/ar/p/bag00001/</loc>"
        R"(<xhtml:link rel="alternate" hreflang="fr" href="https://souk.pages.dev/p/bag00001/"/>)"
        R"(<xhtml:link rel="alternate" hreflang="ar" href="https://souk.pages.dev/ar/p/bag00001/"/></url>)"))
        << map;
    EXPECT_FALSE(has(map, "404"));

    // In the first language, asking search engines to leave it out, with a way to each home.
    const std::string lost = fileAt(*files, "/404.html").body;
    EXPECT_TRUE(has(lost, R"(<html lang="fr" dir="ltr">)"));
    EXPECT_TRUE(has(lost, R"(<meta name="robots" content="noindex">)"));
    EXPECT_TRUE(has(lost, "<h1>Page introuvable</h1>"));
    EXPECT_TRUE(
        has(lost, R"(<a class="btn" href="/" lang="fr" hreflang="fr">Retour à l&#39;accueil</a>)"));
    EXPECT_TRUE(has(
        lost,
        R"(<a class="btn" href="/ar/" lang="ar" hreflang="ar">العودة إلى الصفحة الرئيسية</a>)"));
    EXPECT_TRUE(has(lost, R"(href="/assets/store-210classic.css")"));
    EXPECT_FALSE(has(lost, "canonical"));

    // Without a known address there is nothing to point search engines at.
    s.url.clear();
    files = storeFiles(s, pictures);
    ASSERT_TRUE(files);
    // Both search-engine files are left out, while the 404 page is still made.
    EXPECT_TRUE(fileAt(*files, "/robots.txt").path.empty());
    EXPECT_TRUE(fileAt(*files, "/sitemap.xml").path.empty());
    EXPECT_FALSE(fileAt(*files, "/404.html").path.empty());
}

// Product data is JSON-LD with < and > escaped, and its image is the widest variant (1000). A
// single option gives an Offer at the item price. Options at two prices give an AggregateOffer
// with the lowest and highest prices and the option count, OutOfStock here because both have stock
// 0. A preview page carries no product data.
TEST(ItemPage, ProductDataForSearchEnginesKeepsMerchantTextInsideItsScript) {
    store::Site s = shop();
    s.url = "https://souk.pages.dev";
    s.items[0].name = "</script><script>alert(1)</script>";
    s.items[0].images = {"abcdefghij.jpg"};
    s.items[0].description = "Cuir <b>souple</b>";
    s.items[1].options = {{"o1", "S", 900, 7, 0}, {"o2", "L", 1200, 8, 0}};
    const struct {
        std::size_t item;
        std::string_view want;
    } cases[] = {
        {0,
         R"({"@context":"https://schema.org","@type":"Product","name":"\u003c/script\u003e\u003cscript\u003ealert(1)\u003c/script\u003e","sku":"bag00001","image":["https://souk.pages.dev/images/a1b2c3d4e5f60718293a4b5c6d7e8f90-1000.webp"],"description":"Cuir \u003cb\u003esouple\u003c/b\u003e","offers":{"@type":"Offer","url":"https://souk.pages.dev/p/bag00001/","priceCurrency":"DZD","availability":"https://schema.org/InStock","price":2500}})"},
        // Options at two prices, every one of them sold out.
        {1,
         R"("offers":{"@type":"AggregateOffer","url":"https://souk.pages.dev/p/hat00001/","priceCurrency":"DZD","availability":"https://schema.org/OutOfStock","lowPrice":900,"highPrice":1200,"offerCount":2}})"},
    };
    for (const auto& c : cases) {
        const std::string page = itemPage(s, c.item);
        EXPECT_TRUE(has(page, c.want)) << page;
        EXPECT_EQ(count(page, "<script"), 3u);  // product data, texts, page script
    }
    auto preview = renderItem(s, pictures, s.items[0], "/preview/shop00000001/", "ar", true);
    ASSERT_TRUE(preview);
    EXPECT_FALSE(has(*preview, "ld+json"));
}

// The served script opens a strict-mode function wrapper. Each line must be non-empty, unindented
// and not a // comment, and the file ends with a newline.
TEST(StoreScript, ShoppersGetItWithoutIndentationOrCommentLinesAndUnder16KB) {
    const std::string_view script = storeScript();
    EXPECT_LT(script.size(), 16u * 1024);
    EXPECT_TRUE(script.starts_with("(function () {\n'use strict';\n")) << script.substr(0, 40);
    for (std::size_t at = 0; at < script.size();) {
        const std::size_t end = script.find('\n', at);
        const std::string_view line = script.substr(at, end - at);
        EXPECT_FALSE(line.empty() || line.starts_with(' ') || line.starts_with("//")) << line;
        at = end + 1;
    }
    EXPECT_TRUE(script.ends_with("\n"));
}

// Pages must be revalidated on every request. /images/ and /assets/ first drop that header with "!
// Cache-Control", then set a 31,536,000-second (365-day) immutable cache, which works because
// their names change whenever their contents do.
TEST(StoreFiles, CacheRulesByteForByte) {
    EXPECT_EQ(
        cacheRules,
        "/*\n  Cache-Control: public, max-age=0, must-revalidate\n"
        "/images/*\n  ! Cache-Control\n  Cache-Control: public, max-age=31536000, immutable\n"
        "/assets/*\n  ! Cache-Control\n  Cache-Control: public, max-age=31536000, immutable\n");
}

// The asset name keeps the theme key as given: an empty theme gives store-210.css and nosuch gives
// store-210nosuch.css. The sheet's body is still base.css alone, and pages fall back to the
// classic theme class. The sheet is always the second-last file.
TEST(StoreFiles, UnknownThemeKeepsItsKeyInTheAssetNameAndFallsBackInPages) {
    const struct {
        const char* theme;
        const char* css;
    } cases[] = {{"", "/assets/store-210.css"}, {"nosuch", "/assets/store-210nosuch.css"}};
    for (const auto& c : cases) {
        store::Site s = shop();
        s.theme = c.theme;
        auto files = storeFiles(s, pictures);
        ASSERT_TRUE(files);
        const auto& css = (*files)[files->size() - 2];
        EXPECT_EQ(css.path, c.css);
        EXPECT_EQ(css.body, storeCSS(""));
        EXPECT_TRUE(has(files->front().body, "class=\"t-classic pg-home\"")) << c.theme;
    }
}
