/*
 * Holds the storefront's fixed tables (themes, fonts, languages, two province name lists and a
 * three-column shopper text table) and the small text helpers that pages are written with.
 * Compile-time checks tie the theme, font and language tables to the id lists in store::, so a
 * language's index in languageTable is also its column in every StringRow. Lookups are linear
 * scans over these static tables, and the pointers and views they return live for the whole
 * program. The escaping helpers serve three targets: HTML text, link addresses and query
 * components. localized builds a per-language copy of a store by laying non-blank translations
 * over its primary texts.
 */
#include "storefront/catalog.h"

#include <algorithm>
#include <optional>

#include "util/text.h"

namespace storefront {

namespace {

// Each row holds an id, a display name, a description, the font query used when the store has
// none, and three colours. The row order must match store::themeIds, which the static_assert below
// checks.
constexpr Theme themeTable[] = {
    {"classic",
     "كلاسيكي",
     "أبيض وأخضر هادئ، يناسب كل أنواع المتاجر",
     "Cairo:wght@400;600;800",
     {"#ffffff", "#0f766e", "#f59e0b"}},
    {"noir",
     "فاخر",
     "أسود وذهبي للعطور والساعات والإكسسوارات",
     "El+Messiri:wght@400;600;700&family=Cairo:wght@400;600",
     {"#0c0c0c", "#c9a45c", "#f4efe6"}},
    {"market",
     "عروض",
     "ألوان قوية للتخفيضات والمتاجر الكبيرة",
     "Changa:wght@400;600;800",
     {"#fff7ed", "#ea580c", "#1d4ed8"}},
    {"soft",
     "ناعم",
     "وردي هادئ للتجميل والملابس النسائية والأطفال",
     "Tajawal:wght@400;500;700;800",
     {"#fdf2f4", "#be4b6b", "#f3d9c7"}},
    {"minimal",
     "بسيط",
     "أبيض وأسود بصور كبيرة للملابس والديكور",
     "Almarai:wght@400;700;800",
     {"#ffffff", "#111111", "#e5e5e5"}},
};

// Each row holds an id, a display name, a CSS family and a font query, in store::fontIds order.
// The display name may differ from the family, as the last row shows.
constexpr StoreFont fontTable[] = {
    {"cairo", "Cairo", "Cairo", "Cairo:wght@400;600;800"},
    {"tajawal", "Tajawal", "Tajawal", "Tajawal:wght@400;500;700;800"},
    {"almarai", "Almarai", "Almarai", "Almarai:wght@400;700;800"},
    {"changa", "Changa", "Changa", "Changa:wght@400;600;800"},
    {"elmessiri", "El Messiri", "El Messiri", "El+Messiri:wght@400;600;700"},
    {"plex", "IBM Plex Sans Arabic", "IBM Plex Sans Arabic",
     "IBM+Plex+Sans+Arabic:wght@400;600;700"},
    {"notokufi", "Noto Kufi Arabic", "Noto Kufi Arabic", "Noto+Kufi+Arabic:wght@400;600;800"},
    {"readex", "Readex Pro", "Readex Pro", "Readex+Pro:wght@400;600;700"},
    {"rubik", "Rubik", "Rubik", "Rubik:wght@400;600;800"},
    {"alexandria", "Alexandria", "Alexandria", "Alexandria:wght@400;600;800"},
    {"lemonada", "Lemonada", "Lemonada", "Lemonada:wght@400;600;700"},
    {"amiri", "Amiri (خط نسخ)", "Amiri", "Amiri:wght@400;700"},
};

// A language's index here is its column in StringRow::texts, so this order (ar, fr, en) and the
// order of every row's texts must change together.
constexpr Language languageTable[] = {{"ar", "العربية"}, {"fr", "Français"}, {"en", "English"}};

// The catalogue describes exactly the ids the store's rules accept, in their order.
template <class Table, class Ids>
constexpr bool describes(const Table& table, const Ids& ids) {
    // A size mismatch fails before any id is compared, so an id added to the rules without a row
    // here also fails.
    if (std::size(table) != std::size(ids)) return false;
    for (std::size_t i = 0; i < std::size(ids); ++i)
        if (table[i].id != ids[i]) return false;
    return true;
}
// These run at compile time, so a row that is missing, extra or reordered against the rules stops
// the build instead of showing the wrong theme, font or language.
static_assert(describes(themeTable, store::themeIds));
static_assert(describes(fontTable, store::fontIds));
static_assert(describes(languageTable, store::languageIds));

// Indexed by code minus one.
constexpr std::string_view provinceLatinTable[store::provinceCount] = {
    "Adrar",         "Chlef",
    "Laghouat",      "Oum El Bouaghi",
    "Batna",         "Béjaïa",
    "Biskra",        "Béchar",
    "Blida",         "Bouira",
    "Tamanrasset",   "Tébessa",
    "Tlemcen",       "Tiaret",
    "Tizi Ouzou",    "Alger",
    "Djelfa",        "Jijel",
    "Sétif",         "Saïda",
    "Skikda",        "Sidi Bel Abbès",
    "Annaba",        "Guelma",
    "Constantine",   "Médéa",
    "Mostaganem",    "M'Sila",
    "Mascara",       "Ouargla",
    "Oran",          "El Bayadh",
    "Illizi",        "Bordj Bou Arréridj",
    "Boumerdès",     "El Tarf",
    "Tindouf",       "Tissemsilt",
    "El Oued",       "Khenchela",
    "Souk Ahras",    "Tipaza",
    "Mila",          "Aïn Defla",
    "Naâma",         "Aïn Témouchent",
    "Ghardaïa",      "Relizane",
    "Timimoun",      "Bordj Badji Mokhtar",
    "Ouled Djellal", "Béni Abbès",
    "In Salah",      "In Guezzam",
    "Touggourt",     "Djanet",
    "El M'Ghair",    "El Meniaa",
    "Aflou",         "El Abiodh Sidi Cheikh",
    "El Aricha",     "El Kantara",
    "Barika",        "Bou Saâda",
    "Bir El Ater",   "Ksar El Boukhari",
    "Ksar Chellala", "Aïn Oussara",
    "Messaad",
};
// This table follows the Latin table's order, with code N at index N-1 (code 16 is index 15).
// Because both arrays are sized by provinceCount, a missing initialiser would become an empty name
// rather than a build error.
constexpr std::string_view provinceArabicTable[store::provinceCount] = {
    "أدرار",       "الشلف",       "الأغواط",   "أم البواقي",   "باتنة",
    "بجاية",       "بسكرة",       "بشار",      "البليدة",      "البويرة",
    "تمنراست",     "تبسة",        "تلمسان",    "تيارت",        "تيزي وزو",
    "الجزائر",     "الجلفة",      "جيجل",      "سطيف",         "سعيدة",
    "سكيكدة",      "سيدي بلعباس", "عنابة",     "قالمة",        "قسنطينة",
    "المدية",      "مستغانم",     "المسيلة",   "معسكر",        "ورقلة",
    "وهران",       "البيض",       "إليزي",     "برج بوعريريج", "بومرداس",
    "الطارف",      "تندوف",       "تيسمسيلت",  "الوادي",       "خنشلة",
    "سوق أهراس",   "تيبازة",      "ميلة",      "عين الدفلى",   "النعامة",
    "عين تموشنت",  "غرداية",      "غليزان",    "تيميمون",      "برج باجي مختار",
    "أولاد جلال",  "بني عباس",    "عين صالح",  "عين قزام",     "تقرت",
    "جانت",        "المغير",      "المنيعة",   "أفلو",         "الأبيض سيدي الشيخ",
    "العريشة",     "القنطرة",     "بريكة",     "بوسعادة",      "بئر العاتر",
    "قصر البخاري", "قصر الشلالة", "عين وسارة", "مسعد",
};

// One row per key, in table order: Arabic, French, English.
struct StringRow {
    // Matched exactly by text() and findRow; the first row with a key wins.
    std::string_view key;
    // Indexed by languageColumn, so position 0 is also the fallback for any language.
    std::array<std::string_view, 3> texts;
};
// An empty cell falls back to column 0. Texts with "%d" are meant for textf, which fills in only
// the first one.
constexpr StringRow stringTable[] = {
    {"cart", {"السلة", "Panier", "Cart"}},
    {"shopNow", {"تسوّق الآن", "Voir les produits", "Shop now"}},
    {"searchPh", {"ابحث عن منتج…", "Rechercher un produit…", "Search products…"}},
    {"search", {"بحث", "Rechercher", "Search"}},
    {"all", {"الكل", "Tout", "All"}},
    {"noMatch", {"لا توجد منتجات مطابقة", "Aucun produit ne correspond", "No matching products"}},
    {"soon",
     {"المتجر يُجهَّز، عد قريباً.", "La boutique arrive bientôt.", "The store is opening soon."}},
    {"about", {"من نحن", "À propos", "About us"}},
    {"home", {"الرئيسية", "Accueil", "Home"}},
    {"lost", {"الصفحة غير موجودة", "Page introuvable", "Page not found"}},
    {"lostSub",
     {"ربما نُقل هذا الرابط أو حُذف المنتج. منتجاتنا كلها في الصفحة الرئيسية.",
      "Ce lien a peut-être changé ou le produit a été retiré. Tous nos produits sont sur "
      "l'accueil.",
      "This link may have changed or the product was removed. All our products are on the home "
      "page."}},
    {"backHome", {"العودة إلى الصفحة الرئيسية", "Retour à l'accueil", "Back to the home page"}},
    {"photo", {"صورة", "Photo", "Photo"}},
    {"choose", {"اختر", "Choisir", "Choose"}},
    {"out", {"نفد", "épuisé", "sold out"}},
    {"outNow", {"نفدت الكمية حالياً", "Rupture de stock", "Out of stock"}},
    {"soldOut", {"نفدت الكمية", "Épuisé", "Sold out"}},
    {"minus", {"ناقص", "Moins", "Less"}},
    {"plus", {"زائد", "Plus", "More"}},
    {"qty", {"الكمية", "Quantité", "Quantity"}},
    {"orderNow", {"اطلب الآن", "Commander maintenant", "Order now"}},
    {"addToCart", {"أضف إلى السلة", "Ajouter au panier", "Add to cart"}},
    {"askWa", {"اسألنا عبر واتساب", "Une question ? WhatsApp", "Ask us on WhatsApp"}},
    {"cod", {"الدفع عند الاستلام", "Paiement à la livraison", "Cash on delivery"}},
    {"deliveryColon", {"التوصيل:", "Livraison :", "Delivery:"}},
    {"deliveryFree", {"توصيل مجاني", "Livraison gratuite", "Free delivery"}},
    {"related", {"قد يعجبك أيضاً", "Vous aimerez aussi", "You may also like"}},
    {"cartTitle", {"سلة المشتريات", "Votre panier", "Your cart"}},
    {"cartEmpty", {"سلتك فارغة.", "Votre panier est vide.", "Your cart is empty."}},
    {"browse", {"تصفّح المنتجات", "Voir les produits", "Browse products"}},
    {"shipInfo", {"معلومات التوصيل", "Informations de livraison", "Delivery details"}},
    {"fullName", {"الاسم الكامل", "Nom complet", "Full name"}},
    {"fullNamePh", {"الاسم واللقب", "Prénom et nom", "First and last name"}},
    {"phone", {"رقم الهاتف", "Téléphone", "Phone"}},
    {"wilaya", {"الولاية", "Wilaya", "Province"}},
    {"wilayaPick", {"اختر الولاية", "Choisir la wilaya", "Choose a province"}},
    {"commune", {"البلدية", "Commune", "Town"}},
    {"address", {"العنوان (اختياري)", "Adresse (facultatif)", "Address (optional)"}},
    {"addressPh",
     {"الحي، الشارع، رقم المنزل", "Quartier, rue, numéro", "District, street, number"}},
    {"products", {"المنتجات", "Produits", "Products"}},
    {"delivery", {"التوصيل", "Livraison", "Delivery"}},
    {"free", {"مجاني", "Gratuite", "Free"}},
    {"total", {"المجموع", "Total", "Total"}},
    {"confirm",
     {"تأكيد الطلب · الدفع عند الاستلام", "Confirmer · paiement à la livraison",
      "Place order · cash on delivery"}},
    {"doneTitle", {"تم استلام طلبك", "Commande reçue", "Order received"}},
    {"doneText",
     {"سنتصل بك قريباً لتأكيد الطلب.", "Nous vous appellerons bientôt pour confirmer.",
      "We will call you soon to confirm."}},
    {"back", {"العودة إلى المتجر", "Retour à la boutique", "Back to the store"}},
    {"whatsapp", {"واتساب", "WhatsApp", "WhatsApp"}},
    {"facebook", {"فيسبوك", "Facebook", "Facebook"}},
    {"instagram", {"إنستغرام", "Instagram", "Instagram"}},
    {"tiktok", {"تيك توك", "TikTok", "TikTok"}},
    {"from", {"من", "dès", "from"}},
    {"codSub",
     {"ادفع نقداً عند وصول طلبك", "Payez en espèces à la réception",
      "Pay in cash when your order arrives"}},
    {"shipFee", {"توصيل بـ", "Livraison", "Delivery"}},
    {"shipFree", {"توصيل مجاني", "Livraison gratuite", "Free delivery"}},
    {"toN", {"إلى %d ولاية", "vers %d wilayas", "to %d wilayas"}},
    {"toAll", {"إلى كل الولايات", "vers toutes les wilayas", "to every wilaya"}},
    {"waReply",
     {"نرد عليك عبر واتساب", "Réponse rapide sur WhatsApp", "Quick answers on WhatsApp"}},
    {"callConfirm", {"نتصل بك للتأكيد", "Appel de confirmation", "We call to confirm"}},
    {"confirmSub",
     {"نؤكد كل طلب قبل إرساله", "Chaque commande est confirmée avant l'envoi",
      "Every order is confirmed before shipping"}},
    {"waText",
     {"السلام عليكم، أريد الاستفسار عن ", "Bonjour, je voudrais des informations sur ",
      "Hello, I would like to ask about "}},
    {"lang", {"اللغة", "Langue", "Language"}},
    {"added", {"أُضيف إلى السلة", "Ajouté au panier", "Added to cart"}},
    {"checkout", {"إتمام الطلب", "Commander", "Checkout"}},
    {"left", {"بقي %d فقط", "Plus que %d", "Only %d left"}},
    {"chooseFirst", {"اختر أولاً", "Faites un choix d'abord", "Choose an option first"}},
    {"maxReached",
     {"وصلت إلى الكمية المتوفرة", "Quantité disponible atteinte", "No more in stock"}},
    {"fill",
     {"يرجى ملء الحقول المطلوبة ورقم هاتف صحيح",
      "Remplissez les champs obligatoires et un numéro valide",
      "Fill in the required fields and a valid phone number"}},
    {"sendFail",
     {"تعذر إرسال الطلب، حاول مرة أخرى", "Échec de l'envoi, réessayez",
      "Could not send the order, try again"}},
    {"remove", {"حذف", "Supprimer", "Remove"}},
    {"orderNo", {"رقم الطلب:", "Commande n°", "Order number:"}},
    {"errName", {"اكتب اسمك الكامل", "Indiquez votre nom", "Enter your name"}},
    {"errPhone",
     {"رقم هاتف صحيح من 9 أرقام على الأقل", "Un numéro valide, 9 chiffres au moins",
      "A valid number, at least 9 digits"}},
    {"errWilaya", {"اختر ولايتك", "Choisissez votre wilaya", "Choose your province"}},
    {"errCommune", {"اكتب اسم بلديتك", "Indiquez votre commune", "Enter your town"}},
};

// Works for any row type with an id member that compares with string_view. It returns a pointer
// into the static table, or nullptr when no row has the id.
template <class T>
const T* findByID(std::span<const T> table, std::string_view id) {
    auto it = std::ranges::find(table, id, &T::id);
    return it == table.end() ? nullptr : &*it;
}

// Each key should also be a stringTable key, because text() returns an empty view for a key it
// cannot find.
constexpr std::string_view jsTextKeyTable[] = {"added",      "checkout", "left",      "chooseFirst",
                                               "maxReached", "fill",     "sendFail",  "remove",
                                               "minus",      "plus",     "qty",       "doneTitle",
                                               "errName",    "errPhone", "errWilaya", "errCommune"};

// Keys in table order, made once from the table itself.
const std::array<std::string_view, std::size(stringTable)>& keyTable() {
    // The lambda runs once, on first call, and C++ makes that initialisation thread-safe. The
    // views point into stringTable's literals, so no text is copied.
    static const auto keys = [] {
        std::array<std::string_view, std::size(stringTable)> k;
        std::ranges::transform(stringTable, k.begin(), &StringRow::key);
        return k;
    }();
    return keys;
}

// This is a linear scan over roughly eighty rows; it returns nullptr for an unknown key.
const StringRow* findRow(std::string_view key) {
    auto it = std::ranges::find(stringTable, key, &StringRow::key);
    return it == std::end(stringTable) ? nullptr : &*it;
}

// The column of a language in the string table; -1 for a language without texts.
int languageColumn(std::string_view lang) {
    // For example, "fr" gives 1 and "de" gives -1, which text() turns into the column-0 fallback.
    for (std::size_t i = 0; i < std::size(languageTable); ++i)
        if (languageTable[i].id == lang) return static_cast<int>(i);
    return -1;
}

// Vertical tab is not counted as space here.
bool isAsciiSpace(char c) {
    return c == ' ' || c == '\t' || c == '\f' || c == '\r' || c == '\n';
}

// The rest of a bullet line after its marker and the white space that follows it.
std::optional<std::string_view> bulletText(std::string_view line) {
    // The markers are compared as byte prefixes, so the three-byte UTF-8 bullet needs no special
    // case. "- red" gives "red". "-5 kg" and a bare "-" give nullopt because no space follows the
    // marker, so such lines become paragraphs.
    for (std::string_view marker : {"-", "\u2022", "*"}) {
        if (!line.starts_with(marker)) continue;
        std::string_view rest = line.substr(marker.size());
        if (rest.empty() || !isAsciiSpace(rest.front())) return std::nullopt;
        while (!rest.empty() && isAsciiSpace(rest.front())) rest.remove_prefix(1);
        return rest;
    }
    return std::nullopt;
}

// The translated text when it holds more than white space, else the primary one.
void adopt(std::string& primary, const std::string& translated) {
    // The translation is copied untrimmed; a blank or missing translation keeps the primary text.
    if (!util::trim(translated).empty()) primary = translated;
}

}  // namespace

// These spans view the static tables directly; callers may keep them for the program's lifetime.
std::span<const Theme> themes() {
    return themeTable;
}
std::span<const StoreFont> fonts() {
    return fontTable;
}
std::span<const Language> languages() {
    return languageTable;
}

const Theme* findTheme(std::string_view id) {
    return findByID(themes(), id);
}
const StoreFont* findFont(std::string_view id) {
    return findByID(fonts(), id);
}
// The bounds check keeps codes such as 0 or 70 from indexing outside the array; they yield an
// empty view.
std::string_view provinceArabic(int code) {
    return code >= 1 && code <= store::provinceCount ? provinceArabicTable[code - 1]
                                                     : std::string_view();
}

std::string_view provinceLatin(int code) {
    return code >= 1 && code <= store::provinceCount ? provinceLatinTable[code - 1]
                                                     : std::string_view();
}

std::string_view provinceName(int code, std::string_view lang) {
    if (lang == "ar") return provinceArabic(code);
    // Only English renames a province, and only code 16; French, English otherwise, and any
    // unknown language all share the Latin table.
    if (lang == "en" && code == 16) return "Algiers";
    return provinceLatin(code);
}

// Returns the cached array built once by keyTable, so repeated calls cost nothing.
std::span<const std::string_view> stringKeys() {
    return keyTable();
}

std::span<const std::string_view> jsTextKeys() {
    return jsTextKeyTable;
}

// Tracing two calls: text("en", "cart") finds the row, takes column 2 and returns "Cart".
// text("de", "cart") gets column -1 and returns column 0. An unknown key returns an empty view
// whatever the language.
std::string_view text(std::string_view lang, std::string_view key) {
    const StringRow* row = findRow(key);
    if (!row) return {};
    const int column = languageColumn(lang);
    if (column >= 0 && !row->texts[column].empty()) return row->texts[column];
    return row->texts[0];
}

std::string textf(std::string_view lang, std::string_view key, std::int64_t n) {
    std::string s(text(lang, key));
    // Only the first "%d" is replaced; a text without one comes back unchanged. textf("en",
    // "left", 3) gives "Only 3 left".
    if (auto at = s.find("%d"); at != std::string::npos) s.replace(at, 2, std::to_string(n));
    return s;
}

// Tracing 1234567: the string has 7 digits, and a space goes before index i whenever (7 - i) is a
// multiple of 3. That is i = 1 and i = 4, giving "1 234 567". The sign is taken off first, so
// -1234 gives "-1 234" with no space after the minus.
std::string fmtPrice(std::int64_t n) {
    std::string digits = std::to_string(n);
    std::string sign;
    if (digits.starts_with('-')) {
        sign = "-";
        digits.erase(0, 1);
    }
    std::string out = sign;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ' ';
        out += digits[i];
    }
    return out;
}

// The output is at least as long as the input, so reserving s.size() avoids most regrowth. Both
// quote kinds are escaped, so the result fits inside single- or double-quoted attributes.
std::string escapeHTML(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&#34;";
                break;
            case '\'':
                out += "&#39;";
                break;
            case '\0':
                // This literal is the three UTF-8 bytes of U+FFFD.
                out += "\uFFFD";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Consecutive bullet lines gather into one list, and any other line closes it. "Soft\n- red\n-
// blue\n\nWash" gives "<p>Soft</p><ul><li>red</li><li>blue</li></ul><p>Wash</p>". Blank lines end
// a list but add nothing themselves.
std::string descriptionHTML(std::string_view text) {
    std::string out, bullets;
    auto closeList = [&] {
        if (bullets.empty()) return;
        out += "<ul>" + bullets + "</ul>";
        bullets.clear();
    };
    for (;;) {
        const auto newline = text.find('\n');
        // When there is no newline left, substr(0, npos) takes the rest of the text as the last
        // line.
        const std::string_view line = util::trim(text.substr(0, newline));
        if (auto bullet = bulletText(line)) {
            bullets += "<li>" + escapeHTML(*bullet) + "</li>";
        } else {
            closeList();
            if (!line.empty()) out += "<p>" + escapeHTML(line) + "</p>";
        }
        // The break comes after the last line has been handled, so text without a trailing newline
        // still emits it. Empty input yields an empty string.
        if (newline == std::string_view::npos) break;
        text.remove_prefix(newline + 1);
    }
    // Flushes a list that runs to the end of the text.
    closeList();
    return out;
}

// Tracing two inputs: "0555 12 34 56" keeps "0555123456", and its leading 0 becomes "213", giving
// "213555123456". "+213 555…" has no leading 0 and stays "213555…". Input without digits yields an
// empty string.
std::string whatsappIntl(std::string_view number) {
    std::string digits;
    for (char c : number)
        if (c >= '0' && c <= '9') digits += c;
    if (digits.starts_with('0')) digits.replace(0, 1, "213");
    return digits;
}

// 7 gives "07", while 123 and negative numbers such as -3 are returned as they are.
std::string pad(std::int64_t n) {
    std::string s = std::to_string(n);
    return n >= 0 && s.size() < 2 ? "0" + s : s;
}

std::string json(const util::json::Value& v) {
    return util::json::encode(v);
}

namespace {

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// What an address may hold as it stands: unreserved and reserved characters except the quote, and
// "%" where it starts an escape.
bool keptInURL(std::string_view address, std::size_t i) {
    const char c = address[i];
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    if (c == '%')
        return i + 2 < address.size() && isHexDigit(address[i + 1]) && isHexDigit(address[i + 2]);
    return std::string_view("-._~:/?#[]@!$&()*+,;=").find(c) != std::string_view::npos;
}

// The high nibble is written first and the digits are uppercase, so a space becomes "%20" and byte
// 0xE9 becomes "%E9".
void appendEscaped(std::string& out, unsigned char c) {
    static constexpr char hex[] = "0123456789ABCDEF";
    out += '%';
    out += hex[c >> 4];
    out += hex[c & 15];
}

// Spaces, quotes, letters beyond ASCII and any other byte an address may not hold as %XX.
std::string percentEncoded(std::string_view address) {
    // Each byte is judged alone, so a two-byte UTF-8 letter becomes two %XX escapes.
    std::string out;
    for (std::size_t i = 0; i < address.size(); ++i)
        if (keptInURL(address, i))
            out += address[i];
        else
            appendEscaped(out, static_cast<unsigned char>(address[i]));
    return out;
}

}  // namespace

std::string safeURL(std::string_view address) {
    const std::string_view trimmed = util::trim(address);
    const auto colon = trimmed.find(':');
    if (colon != std::string_view::npos) {
        const std::string scheme = util::asciiLower(trimmed.substr(0, colon));
        for (std::string_view allowed : {"http", "https", "mailto", "tel"})
            if (scheme == allowed) return percentEncoded(trimmed);
    }
    return "#";
}

// Each byte is treated as unsigned so that bytes above 0x7F escape correctly. "a b&c" gives
// "a+b%26c".
std::string queryEscape(std::string_view s) {
    std::string out;
    for (unsigned char c : s) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            appendEscaped(out, c);
        }
    }
    return out;
}

// The store passed in is never changed. front() needs normLangs to return at least one language.
store::Site localized(const store::Site& site, std::string_view lang) {
    store::Site copy = site;
    copy.langs = store::normLangs(site.langs);
    // The first language's texts are the primary ones, so a page in that language takes no
    // translations.
    if (copy.langs.front() != lang) {
        if (auto tr = site.tr.find(std::string(lang)); tr != site.tr.end()) {
            adopt(copy.title, tr->second.title);
            adopt(copy.tagline, tr->second.tagline);
            adopt(copy.announcement, tr->second.announcement);
            adopt(copy.about, tr->second.about);
        }
        // This loop changes the copy's items; a missing translation entry or blank field keeps the
        // primary text.
        for (auto& item : copy.items) {
            auto tr = item.tr.find(std::string(lang));
            if (tr == item.tr.end()) continue;
            adopt(item.name, tr->second.name);
            adopt(item.category, tr->second.category);
            adopt(item.description, tr->second.description);
        }
    }
    // This test reads the original currency, and the swap to "DA" happens for any non-Arabic page,
    // including one in the primary language.
    if (lang != "ar" && util::trim(site.currency) == "دج") copy.currency = "DA";
    return copy;
}

}  // namespace storefront
