/*
 * Fills a new store with sample products from a fixed catalogue and takes them out again. Each
 * catalogue entry holds a photo asset name, a price, an old price, texts in Arabic, French and
 * English, and options; addSamples turns every entry into an Item with fresh ids and its photo
 * stored through saveImage. removeSamples drops each item marked sample and hands their photo
 * names to dropUnused. Both change the Site in memory only; the caller saves.
 */
#include "store/samples.h"

#include "store/images.h"
#include "util/clock.h"
#include "util/embedded.h"
#include "util/ids.h"

namespace store {

const std::vector<Sample>& sampleCatalogue() {
    // Built on first call and kept for the program's life. Option prices of 0 defer to the item's
    // price through optionPrice: the perfume's 50 ml option costs 3800, its 100 ml option 5900.
    // Entries without options get one unnamed option from sampleOptions.
    static const std::vector<Sample> catalogue = {
        {"bag",
         4900,
         6500,
         {"حقيبة يد جلدية أنيقة", "إكسسوارات",
          "حقيبة يد من الجلد الصناعي الفاخر بتصميم عصري يليق بكل إطلالة.\n"
          "- مقاس متوسط عملي: 30 × 22 × 12 سم\n"
          "- جيب داخلي بسحّاب لحفظ أغراضك الصغيرة\n"
          "- مناسبة للعمل وللمناسبات"},
         {"Sac à main élégant en cuir", "Accessoires",
          "Sac à main en similicuir de qualité, au design moderne qui s'accorde à toutes les "
          "tenues.\n"
          "- Format moyen pratique : 30 × 22 × 12 cm\n"
          "- Poche intérieure zippée pour vos petites affaires\n"
          "- Idéal au travail comme pour les grandes occasions"},
         {"Elegant leather handbag", "Accessories",
          "A premium faux-leather handbag with a modern design that suits every outfit.\n"
          "- Practical medium size: 30 × 22 × 12 cm\n"
          "- Zipped inner pocket for your small essentials\n"
          "- Made for work and for special occasions"},
         {{"بني", 0}, {"أسود", 0}, {"بيج", 0}}},
        {"watch",
         7500,
         9000,
         {"ساعة يد كلاسيكية", "إكسسوارات",
          "ساعة يد كلاسيكية بعلبة من الفولاذ وسوار من الجلد، تجمع بين البساطة والأناقة.\n"
          "- حركة كوارتز دقيقة ومينا أزرق واضح القراءة\n"
          "- زجاج مقاوم للخدش ومقاومة لرذاذ الماء\n"
          "- تناسب الاستعمال اليومي والمناسبات"},
         {"Montre classique", "Accessoires",
          "Montre classique au boîtier en acier et au bracelet en cuir, alliant sobriété et "
          "élégance.\n"
          "- Mouvement à quartz précis, cadran bleu bien lisible\n"
          "- Verre anti-rayures, résiste aux éclaboussures\n"
          "- Pour tous les jours comme pour les occasions"},
         {"Classic wristwatch", "Accessories",
          "A classic wristwatch with a steel case and a leather strap, simple and elegant.\n"
          "- Accurate quartz movement and an easy-to-read blue dial\n"
          "- Scratch-resistant glass, splash-resistant\n"
          "- For everyday wear and special occasions"},
         {}},
        {"shoe",
         5900,
         0,
         {"حذاء رياضي مريح", "أحذية",
          "حذاء رياضي خفيف ومريح بنعل مرن يرافقك طوال اليوم.\n"
          "- متوفر بالمقاسات من 40 إلى 44\n"
          "- قماش يسمح بتهوية القدم\n"
          "- سهل التنظيف"},
         {"Baskets confortables", "Chaussures",
          "Baskets légères et confortables, à semelle souple, qui vous accompagnent toute la "
          "journée.\n"
          "- Disponibles en pointures 40 à 44\n"
          "- Tissu respirant\n"
          "- Faciles à nettoyer"},
         {"Comfortable sneakers", "Shoes",
          "Light, comfortable sneakers with a flexible sole that keep up with you all day.\n"
          "- Available in sizes 40 to 44\n"
          "- Breathable fabric\n"
          "- Easy to clean"},
         {{"40", 0}, {"41", 0}, {"42", 0}, {"43", 0}, {"44", 0}}},
        {"perfume",
         3800,
         4500,
         {"عطر العود الشرقي", "عطور",
          "عطر شرقي فاخر بنفحات العود الدافئة وثبات يدوم طويلًا.\n"
          "- متوفر بحجمين: 50 مل و100 مل\n"
          "- يناسب الرجال والنساء\n"
          "- هدية مثالية لكل المناسبات"},
         {"Parfum oriental au oud", "Parfums",
          "Parfum oriental raffiné aux notes chaudes de oud, d'une tenue remarquable.\n"
          "- Disponible en deux formats : 50 ml et 100 ml\n"
          "- Pour homme et pour femme\n"
          "- Un cadeau idéal pour toutes les occasions"},
         {"Oriental oud perfume", "Perfumes",
          "A refined oriental perfume with warm notes of oud and a long-lasting trail.\n"
          "- Available in two sizes: 50 ml and 100 ml\n"
          "- For men and women\n"
          "- An ideal gift for any occasion"},
         {{"50 مل", 0}, {"100 مل", 5900}}},
        {"shirt",
         2200,
         0,
         {"قميص قطني (تيشيرت)", "ملابس",
          "تيشيرت من القطن الناعم بقصّة مريحة للاستعمال اليومي.\n"
          "- قطن 100% يسمح بمرور الهواء\n"
          "- المقاسات من S إلى XL\n"
          "- يحافظ على شكله ولونه بعد الغسيل"},
         {"T-shirt en coton", "Vêtements",
          "T-shirt en coton doux, à la coupe confortable pour tous les jours.\n"
          "- 100 % coton respirant\n"
          "- Tailles S à XL\n"
          "- Garde sa forme et sa couleur au lavage"},
         {"Cotton T-shirt", "Clothing",
          "A soft cotton T-shirt with a comfortable cut for everyday wear.\n"
          "- 100% breathable cotton\n"
          "- Sizes S to XL\n"
          "- Keeps its shape and colour wash after wash"},
         {{"S", 0}, {"M", 0}, {"L", 0}, {"XL", 2400}}},
        {"glasses",
         2500,
         3200,
         {"نظارات شمسية", "إكسسوارات",
          "نظارات شمسية بتصميم عصري تحمي عينيك من أشعة الشمس بأناقة.\n"
          "- عدسات بحماية UV400\n"
          "- إطار خفيف ومتين\n"
          "- تأتي مع علبة لحفظها"},
         {"Lunettes de soleil", "Accessoires",
          "Lunettes de soleil au design actuel pour protéger vos yeux avec style.\n"
          "- Verres avec protection UV400\n"
          "- Monture légère et solide\n"
          "- Livrées avec un étui"},
         {"Sunglasses", "Accessories",
          "Sunglasses with a modern design that protect your eyes in style.\n"
          "- UV400 protective lenses\n"
          "- Light, sturdy frame\n"
          "- Comes with a protective case"},
         {}},
        {"headphones",
         4500,
         5500,
         {"سماعات لاسلكية بلوتوث", "إلكترونيات",
          "سماعات رأس لاسلكية تعمل بالبلوتوث، بصوت نقي وجهير قوي.\n"
          "- بطارية تدوم حتى 20 ساعة من الاستماع\n"
          "- ميكروفون مدمج للمكالمات\n"
          "- وسائد أذن مريحة وتصميم قابل للطي"},
         {"Casque sans fil Bluetooth", "Électronique",
          "Casque sans fil Bluetooth au son clair et aux basses puissantes.\n"
          "- Jusqu'à 20 heures d'écoute\n"
          "- Micro intégré pour les appels\n"
          "- Coussinets confortables, casque pliable"},
         {"Wireless Bluetooth headphones", "Electronics",
          "Wireless Bluetooth headphones with clear sound and deep bass.\n"
          "- Up to 20 hours of listening\n"
          "- Built-in microphone for calls\n"
          "- Comfortable ear cushions and a foldable design"},
         {{"أسود", 0}, {"أبيض", 0}}},
        {"bottle",
         1800,
         0,
         {"قارورة ماء حرارية", "المنزل",
          "قارورة ماء حرارية من الفولاذ المقاوم للصدأ تحفظ مشروبك بالحرارة التي تحبها.\n"
          "- تحفظ البرودة 24 ساعة والسخونة 12 ساعة\n"
          "- سعة 500 مل وغطاء محكم لا يسرّب\n"
          "- مثالية للعمل والرياضة والسفر"},
         {"Gourde isotherme", "Maison",
          "Gourde isotherme en acier inoxydable qui garde vos boissons à la bonne "
          "température.\n"
          "- Froid 24 h, chaud 12 h\n"
          "- Contenance 500 ml, bouchon étanche\n"
          "- Idéale au travail, au sport et en voyage"},
         {"Insulated water bottle", "Home",
          "A stainless-steel insulated bottle that keeps your drinks just the way you like "
          "them.\n"
          "- Cold for 24 hours, hot for 12 hours\n"
          "- 500 ml with a leak-proof lid\n"
          "- Perfect for work, sport and travel"},
         {{"أخضر", 0}, {"أزرق", 0}, {"أسود", 0}}},
    };
    // The reference stays valid, as the vector is a function-local static.
    return catalogue;
}

namespace {

ItemText itemText(const SampleText& t) {
    // The catalogue's views are copied into strings the item owns.
    return {std::string(t.name), std::string(t.category), std::string(t.description)};
}

std::vector<Option> sampleOptions(const Sample& sample) {
    std::vector<Option> options;
    for (const auto& o : sample.options) {
        Option option;
        // Ids are made anew on every call, so each store's samples get their own option ids.
        option.id = util::newID(6);
        option.label = o.label;
        option.price = o.price;
        options.push_back(std::move(option));
    }
    // An entry without options still gets exactly one option, with only its id set.
    if (options.empty()) {
        Option unnamed;
        unnamed.id = util::newID(6);
        options.push_back(std::move(unnamed));
    }
    return options;
}

// The stored name of the sample's photo; nullopt when it cannot be stored.
std::optional<std::string> samplePhoto(const std::filesystem::path& dataDir, const Site& site,
                                       const Sample& sample) {
    // The photo is read from the program's embedded files as assets/samples/<photo>.jpg; a missing
    // asset gives nullopt and the item stays without a photo.
    const auto bytes = util::embeddedFile("assets/samples/" + std::string(sample.photo) + ".jpg");
    if (!bytes) return std::nullopt;
    // saveImage stores the bytes in the store's picture folder as jpg and gives the stored name;
    // its error is dropped, as the header promises an item without a photo.
    auto name = saveImage(dataDir, site.id, *bytes, "jpg");
    if (!name) return std::nullopt;
    return std::move(*name);
}

}  // namespace

void addSamples(const std::filesystem::path& dataDir, Site& site) {
    // One clock reading serves all items.
    const std::int64_t t = util::now();
    const auto& catalogue = sampleCatalogue();
    for (std::size_t i = 0; i < catalogue.size(); ++i) {
        const Sample& sample = catalogue[i];
        Item item;
        item.id = util::newID(8);
        // The Arabic text becomes the item's own text; French and English go into tr under their
        // language ids.
        const ItemText ar = itemText(sample.ar);
        item.name = ar.name;
        item.category = ar.category;
        item.description = ar.description;
        item.price = sample.price;
        item.oldPrice = sample.oldPrice;
        // createdAt is t plus the catalogue index, so with t = 1000 the bag gets 1000, the watch
        // 1001 and the bottle 1007; sorting by time keeps the catalogue order.
        item.createdAt = t + static_cast<std::int64_t>(i);  // keeps the catalogue order by time
        // This flag is what removeSamples picks items by.
        item.sample = true;
        item.tr = {{"fr", itemText(sample.fr)}, {"en", itemText(sample.en)}};
        if (auto photo = samplePhoto(dataDir, site, sample)) item.images.push_back(*photo);
        item.options = sampleOptions(sample);
        site.items.push_back(std::move(item));
    }
    // The sample tagline is set only when the store has none, so a merchant's own tagline stays.
    if (site.tagline.empty()) site.tagline = sampleTagline;
}

std::size_t removeSamples(const std::filesystem::path& dataDir, Site& site) {
    // The list is rebuilt by moving the non-sample items across in their order, while the sample
    // items' photo names are collected.
    std::vector<Item> kept;
    std::vector<std::string> photos;
    for (auto& item : site.items) {
        if (item.sample)
            photos.insert(photos.end(), item.images.begin(), item.images.end());
        else
            kept.push_back(std::move(item));
    }
    // Counted before site.items is replaced, since kept is moved away next.
    const std::size_t removed = site.items.size() - kept.size();
    site.items = std::move(kept);
    // Runs after site.items holds only the kept items, so a photo a kept item also uses is not
    // among the files nothing else uses.
    dropUnused(dataDir, site, photos);
    return removed;
}

}  // namespace store
