// The storefront's text functions and catalogues.
#include <gtest/gtest.h>

#include <set>

#include "storefront/catalog.h"
#include "util/text.h"

using namespace storefront;

// The table pins down how fmtPrice groups digits: threes counted from the right with a space
// between groups. It covers the 999 to 1000 boundary and one to four groups. A minus sign stays
// directly in front of the first group, so -2500 gives "-2 500", and -999 has no separator at all.
TEST(FmtPrice, GroupsThousandsWithAPlainSpace) {
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "0"},
        {950, "950"},
        {999, "999"},
        {1000, "1 000"},
        {1500, "1 500"},
        {1000000, "1 000 000"},
        {1234567, "1 234 567"},
        {-1000, "-1 000"},
        {-2500, "-2 500"},
        {-999, "-999"},
        {1000000000, "1 000 000 000"},
    };
    for (const auto& [n, want] : cases) EXPECT_EQ(fmtPrice(n), want) << n;
}

// Each case pins a rule of descriptionHTML. A line needs a "-", "*" or "•" marker followed by
// whitespace and text to become a list item, so a bare "-" or "-item" stays a paragraph. Other
// non-blank lines become trimmed paragraphs. A blank line closes an open list, so the next bullet
// opens a new ul. A trailing CR is dropped. Every piece of text is HTML-escaped, with quotes as
// numeric entities.
TEST(DescriptionHTML, ParagraphsAndBulletListsOfEscapedText) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"Soft fabric.\n- Size M\n- Size L\n\nWash cold",
         "<p>Soft fabric.</p><ul><li>Size M</li><li>Size L</li></ul><p>Wash cold</p>"},
        {"-", "<p>-</p>"},
        {"  -  ", "<p>-</p>"},
        {"-item", "<p>-item</p>"},
        {"• a", "<ul><li>a</li></ul>"},
        {"* a", "<ul><li>a</li></ul>"},
        {"-\ta", "<ul><li>a</li></ul>"},
        {"- a\n- b\n\n- c", "<ul><li>a</li><li>b</li></ul><ul><li>c</li></ul>"},
        {"- a\npara\n- b", "<ul><li>a</li></ul><p>para</p><ul><li>b</li></ul>"},
        {"line\r\nnext\r\n", "<p>line</p><p>next</p>"},
        {"\n\n\n", ""},
        {"<b>", "<p>&lt;b&gt;</p>"},
        {"- <script>alert(1)</script>", "<ul><li>&lt;script&gt;alert(1)&lt;/script&gt;</li></ul>"},
        {"a & \"b\" 'c'", "<p>a &amp; &#34;b&#34; &#39;c&#39;</p>"},
        {"قميص\n- مقاس M", "<p>قميص</p><ul><li>مقاس M</li></ul>"},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(descriptionHTML(text), want) << text;
    // The length-taking std::string constructor keeps the NUL, which a C-string literal would end
    // at. The NUL is expected back as U+FFFD between the two letters.
    EXPECT_EQ(descriptionHTML(std::string("a\0b", 3)), "<p>a\uFFFDb</p>");
}

// The expected outputs show that only ASCII digits are kept and one leading 0 is replaced by 213.
// "00213550123456" therefore becomes "213" followed by "0213550123456". A number without a leading
// zero keeps its digits unchanged, and Arabic-Indic digits yield an empty string.
TEST(WhatsappIntl, DigitsWithTheCountryCodeForALeadingZero) {
    const std::pair<const char*, const char*> cases[] = {
        {"0550 12 34 56", "213550123456"},
        {"+213 550 12 34 56", "213550123456"},
        {"00213550123456", "2130213550123456"},
        {"", ""},
        {"abc", ""},
        {"550-12-34-56", "550123456"},
        {"٠٥٥٠", ""},  // only ASCII digits count
    };
    for (const auto& [number, want] : cases) EXPECT_EQ(whatsappIntl(number), want) << number;
}

// pad zero-fills to at least two digits and never cuts longer numbers, so 123 stays "123".
// queryEscape uses form encoding: space becomes "+", and "-", "_", "." and "~" pass through.
// Everything else is percent-encoded byte by byte in UTF-8, so "à" gives %C3%A0.
TEST(SmallTextFunctions, PadQueryEscapeAndSafeURL) {
    EXPECT_EQ(pad(5), "05");
    EXPECT_EQ(pad(0), "00");
    EXPECT_EQ(pad(16), "16");
    EXPECT_EQ(pad(69), "69");
    EXPECT_EQ(pad(123), "123");

    EXPECT_EQ(queryEscape("Bonjour, je voudrais Sac à main"),
              "Bonjour%2C+je+voudrais+Sac+%C3%A0+main");
    EXPECT_EQ(queryEscape("a-b_c.d~e&f=g"), "a-b_c.d~e%26f%3Dg");

    // safeURL trims surrounding spaces and accepts an http or https scheme in any letter case,
    // plus mailto and tel. Anything else yields "#", including scheme-less or protocol-relative
    // addresses and a scheme split by a tab. In an accepted address a valid escape such as %20 is
    // kept, but a "%" without two hex digits after it becomes %25.
    const std::pair<const char*, const char*> urls[] = {
        {"https://facebook.com/shop", "https://facebook.com/shop"},
        {" http://x.dz/a?b=1 ", "http://x.dz/a?b=1"},
        {"HTTPS://X.DZ", "HTTPS://X.DZ"},
        {"mailto:a@b.dz", "mailto:a@b.dz"},
        {"tel:+213550", "tel:+213550"},
        {"javascript:alert(1)", "#"},
        {" JavaScript:alert(1)", "#"},
        {"java\tscript:alert(1)", "#"},
        {"data:text/html,<script>", "#"},
        {"vbscript:x", "#"},
        {"facebook.com/shop", "#"},
        {"//evil.example", "#"},
        {"", "#"},
        // Allowed addresses come out percent-encoded where a byte may not stand as it is.
        {"https://instagram.com/dar lina\"x'y", "https://instagram.com/dar%20lina%22x%27y"},
        {"https://instagram.com/دار", "https://instagram.com/%D8%AF%D8%A7%D8%B1"},
        {"https://x.dz/a%20b?q=<b>&r=%zz%4", "https://x.dz/a%20b?q=%3Cb%3E&r=%25zz%254"},
        {"https://x.dz/{a}|\\^`", "https://x.dz/%7Ba%7D%7C%5C%5E%60"},
    };
    for (const auto& [address, want] : urls) EXPECT_EQ(safeURL(address), want) << address;
}

// The input holds the real U+2028 and U+2029 characters, but the raw-string expectation holds the
// six-character escapes. json must therefore write those characters escaped, just like "<", ">"
// and "&".
TEST(JSONForScripts, EscapesWhatCouldEndTheScriptElement) {
    EXPECT_EQ(json({{"name", "</script><b>&\u2028\u2029"}}),
              R"({"name":"\u003c/script\u003e\u003cb\u003e\u0026\u2028\u2029"})");
}

// The second check turns the keys into a set, so a duplicated key would shrink it below 75. For
// every key, all three languages must give non-empty text. waText must end in a space because the
// item page appends the item name straight after it.
TEST(StringTable, EveryLanguageHasEveryKeyAndLookupFallsBackToArabic) {
    EXPECT_EQ(stringKeys().size(), 75u);
    EXPECT_EQ(std::set<std::string_view>(stringKeys().begin(), stringKeys().end()).size(), 75u);
    for (std::string_view key : stringKeys())
        for (std::string_view lang : {"ar", "fr", "en"})
            EXPECT_FALSE(text(lang, key).empty()) << lang << " " << key;
    for (std::string_view lang : {"ar", "fr", "en"})
        EXPECT_TRUE(text(lang, "waText").ends_with(" ")) << lang;

    EXPECT_EQ(text("fr", "soldOut"), "Épuisé");
    // The lookup rules shown here: an unknown or empty language reads the Arabic table, while an
    // unknown key yields an empty string.
    EXPECT_EQ(text("de", "soldOut"), "نفدت الكمية");  // a language without a table
    EXPECT_EQ(text("", "soldOut"), "نفدت الكمية");
    EXPECT_EQ(text("fr", "noSuchKey"), "");
    // textf puts the number where the text has a place for it. The "cart" text has no such place,
    // so the 2 is simply dropped.
    EXPECT_EQ(textf("ar", "toN", 3), "إلى 3 ولاية");
    EXPECT_EQ(textf("en", "left", 2), "Only 2 left");
    EXPECT_EQ(textf("fr", "cart", 2), "Panier");

    // jsTextKeys is compared as an ordered list of 16 keys. The page view test expects a jsText
    // map of that same size.
    const std::vector<std::string_view> js(jsTextKeys().begin(), jsTextKeys().end());
    EXPECT_EQ(js, (std::vector<std::string_view>{"added", "checkout", "left", "chooseFirst",
                                                 "maxReached", "fill", "sendFail", "remove",
                                                 "minus", "plus", "qty", "doneTitle", "errName",
                                                 "errPhone", "errWilaya", "errCommune"}));
}

// Codes outside the range the table covers, such as 0, 70 and -1, give an empty name in any
// language. "fr" and "en" share Latin names except where they differ, as code 16 does.
TEST(Provinces, SixtyNineByCodeWithArabicAndLatinNames) {
    const struct {
        int code;
        const char* lang;
        const char* name;
    } cases[] = {
        {1, "ar", "أدرار"},    {1, "fr", "Adrar"}, {16, "ar", "الجزائر"},   {16, "fr", "Alger"},
        {16, "en", "Algiers"}, {31, "en", "Oran"}, {58, "fr", "El Meniaa"}, {59, "ar", "أفلو"},
        {69, "fr", "Messaad"}, {69, "ar", "مسعد"}, {0, "ar", ""},           {70, "fr", ""},
        {-1, "en", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(provinceName(c.code, c.lang), c.name) << c.code;
    // The loop bound is store::provinceCount, so adding a province without both an Arabic and a
    // Latin name fails here.
    for (int code = 1; code <= store::provinceCount; ++code) {
        EXPECT_FALSE(provinceArabic(code).empty()) << code;
        EXPECT_FALSE(provinceLatin(code).empty()) << code;
    }
}

// localized returns a modified copy of the store. A tr entry applies only when the requested
// language is not first in langs, and an entry that is empty or only spaces keeps the stored text.
// In the item's tr the name is translated, while the blank second entry leaves the category as
// stored.
TEST(Localized, TakesNonBlankTranslationsForSecondaryLanguagesOnly) {
    store::Site site;
    site.title = "متجري";
    site.tagline = "سطر";
    site.about = "عنا";
    site.currency = "دج";
    site.langs = {"ar", "fr"};
    site.tr["fr"] = {"Ma boutique", "   ", "", ""};
    site.tr["ar"] = {"عنوان مترجم", "", "", ""};
    store::Item item;
    item.name = "حقيبة";
    item.category = "إكسسوارات";
    item.description = "وصف";
    item.tr["fr"] = {"Sac", " ", ""};
    store::Item untranslated;
    untranslated.name = "بدون ترجمة";
    site.items = {item, untranslated};

    const store::Site ar = localized(site, "ar");
    EXPECT_EQ(ar.title, "متجري");  // the primary language takes no translation
    EXPECT_EQ(ar.currency, "دج");
    EXPECT_EQ(ar.items[0].name, "حقيبة");

    const store::Site fr = localized(site, "fr");
    EXPECT_EQ(fr.title, "Ma boutique");
    EXPECT_EQ(fr.tagline, "سطر");  // spaces only: the primary text stays
    EXPECT_EQ(fr.about, "عنا");
    EXPECT_EQ(fr.currency, "DA");
    EXPECT_EQ(fr.items[0].name, "Sac");
    EXPECT_EQ(fr.items[0].category, "إكسسوارات");
    EXPECT_EQ(fr.items[1].name, "بدون ترجمة");
    EXPECT_EQ(site.title, "متجري");  // the store itself is untouched

    // With the order swapped, the French page reads the stored fields untranslated, and the Arabic
    // entry that was ignored before now takes effect.
    site.langs = {"fr", "ar"};  // French primary: now the Arabic entry applies
    EXPECT_EQ(localized(site, "fr").title, "متجري");
    EXPECT_EQ(localized(site, "ar").title, "عنوان مترجم");
    EXPECT_EQ(localized(site, "ar").currency, "دج");

    // Only the exact stored currency "دج", after trimming, is replaced by "DA" on a non-Arabic
    // page. "دج." is not an exact match and stays as written, and other currencies pass through.
    const std::pair<const char*, const char*> currencies[] = {
        {"دج", "DA"}, {" دج ", "DA"}, {"DZD", "DZD"}, {"€", "€"}, {"دج.", "دج."}};
    site.langs = {"ar", "en"};
    for (const auto& [stored, shown] : currencies) {
        site.currency = stored;
        EXPECT_EQ(localized(site, "en").currency, shown) << stored;
    }
}
