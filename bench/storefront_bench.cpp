// storeFiles of a store with 300 visible items in three languages, and the page weight of the
// sample store. Run: build/bench/storefront_bench  (targets: under 0.5 s; style sheet under 24 KB)
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "store/samples.h"
#include "storefront/catalog.h"
#include "storefront/files.h"

namespace {

store::Site largeStore() {
    store::Site site;
    site.id = "bench0000001";
    site.title = "متجر القياس";
    site.url = "https://bench.pages.dev";
    site.langs = {"ar", "fr", "en"};
    site.tr["fr"] = {"Boutique", "Qualité", "", ""};
    site.tr["en"] = {"Shop", "Quality", "", ""};
    for (int i = 0; i < 300; ++i) {
        store::Item item;
        item.id = "item" + std::to_string(1000 + i);
        item.name = "منتج رقم " + std::to_string(i);
        item.description = "• جلد طبيعي\n• توصيل سريع\nوصف طويل للمنتج";
        item.category = "فئة " + std::to_string(i % 6);
        item.price = 1500 + i;
        item.images = {"abcdefghij.jpg"};
        item.options = {{"opt001", "أسود", 0, 0, {}}, {"opt002", "بني", 0, 7, 3}};
        item.tr["fr"] = {"Produit " + std::to_string(i), "Catégorie", "Description"};
        site.items.push_back(std::move(item));
    }
    store::migrate(site);
    return site;
}

double seconds(auto since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

int main() {
    const store::Site large = largeStore();
    for (int run = 0; run < 3; ++run) {
        store::Site copy = large;
        const auto start = std::chrono::steady_clock::now();
        auto files = storefront::storeFiles(copy);
        const double s = seconds(start);
        if (!files) return std::fprintf(stderr, "storeFiles: %s\n", files.error().c_str()), 1;
        std::printf("storeFiles, 300 items x 3 languages: %zu files in %.3f s (%.0f files/s)\n",
                    files->size(), s, files->size() / s);
    }

    const auto dir = std::filesystem::temp_directory_path() / "pralune-bench-storefront";
    store::Site sample;
    sample.id = "sample000001";
    sample.title = "متجري";
    sample.url = "https://sample.pages.dev";
    store::migrate(sample);
    store::addSamples(dir, sample);
    for (const auto& theme : storefront::themes()) {
        store::Site copy = sample;
        copy.theme = theme.id;
        auto files = storefront::storeFiles(copy);
        if (!files) return 1;
        std::size_t html = 0, css = 0, js = 0;
        for (const auto& f : *files) {
            if (f.path == "/index.html") html = f.body.size();
            if (f.path.ends_with(".css")) css = f.body.size();
            if (f.path.ends_with(".js")) js = f.body.size();
        }
        std::printf(
            "sample store, theme %-8s home HTML %6zu B   style sheet %6zu B   script %6zu B\n",
            std::string(theme.id).c_str(), html, css, js);
    }
    std::filesystem::remove_all(dir);
    return 0;
}
