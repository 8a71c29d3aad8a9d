#pragma once
// The store the benchmarks measure: large and fully filled, as a busy merchant's would be.
#include <string>
#include <utility>

#include "store/model.h"

namespace bench {

// `items` visible items in three languages, each with three options and three picture names;
// migrated as a store loaded from disk is.
inline store::Site largeStore(std::string id, std::string title, int items) {
    store::Site site;
    site.id = std::move(id);
    site.title = std::move(title);
    site.langs = {"ar", "fr", "en"};
    site.tr["fr"] = {"Boutique élégance", "La qualité à votre porte", "", ""};
    site.tr["en"] = {"Elegance shop", "Quality at your door", "", ""};
    for (int i = 0; i < items; ++i) {
        const std::string n = std::to_string(i);
        store::Item item;
        item.id = "it" + std::to_string(100000 + i);
        item.name = "حقيبة يد جلدية فاخرة رقم " + n;
        item.description = "• جلد طبيعي مئة بالمئة\n• مقاسات متعددة\nتوصيل سريع إلى جميع الولايات";
        item.category = "حقائب " + std::to_string(i % 7);
        item.price = 2500 + i;
        item.oldPrice = 3200;
        item.images = {"abcdefghij.jpg", "bcdefghijk.jpg", "cdefghijkl.webp"};
        const std::string k = std::to_string(1000 + i);
        item.options = {{"o0" + k, "أسود", 0, 0, {}},
                        {"o1" + k, "بني", 0, 7, 3},
                        {"o2" + k, "بيج", 2900, 0, {}}};
        item.tr["fr"] = {"Sac à main en cuir " + n, "Sacs", "Cuir véritable"};
        item.tr["en"] = {"Leather handbag " + n, "Bags", "Genuine leather"};
        item.createdAt = 1'700'000'000'000 + i;
        site.items.push_back(std::move(item));
    }
    store::migrate(site);
    return site;
}

}  // namespace bench
