// The file set of a store with 300 visible items in three languages and two photos each: first
// the picture work of a first publish, then the whole file set with the pictures cached, as every
// later publish builds it; and the page weight of the sample store.
// Run: build/bench/storefront_bench  (targets: 600 photos under 10 s; file set under 0.3 s; style
// sheet under 24 KB, script under 16 KB)
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "bench_store.h"
#include "store/images.h"
#include "store/samples.h"
#include "store/variants.h"
#include "storefront/catalog.h"
#include "storefront/files.h"
#include "util/embedded.h"
#include "util/files.h"

namespace {

namespace fs = std::filesystem;

double seconds(auto since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Two different photos an item: the sample photos (1000 px JPEGs), each made unique by a comment
// segment, as a merchant's photos all differ.
bool addPhotos(const fs::path& dataDir, store::Site& site) {
    std::vector<std::string_view> samples;
    for (const auto& f : util::embeddedFiles())
        if (f.name.starts_with("assets/samples/") && f.name.ends_with(".jpg"))
            samples.push_back(f.data);
    int n = 0;
    for (auto& item : site.items) {
        item.images.clear();
        for (int k = 0; k < 2; ++k, ++n) {
            const std::string_view photo = samples[n % samples.size()];
            const std::string note = "photo " + std::to_string(n);
            const std::string unique = std::string(photo.substr(0, 2)) + "\xFF\xFE" + char(0) +
                                       char(note.size() + 2) + note + std::string(photo.substr(2));
            auto name = store::saveImage(dataDir, site.id, unique, "jpg");
            if (!name) return false;
            item.images.push_back(*name);
        }
    }
    return true;
}

// What a publish builds: pages, the sheet and script, and every variant read from the cache.
std::size_t buildAll(const fs::path& dataDir, store::Site site) {
    store::PictureShelf shelf;  // a new run of the program knows nothing yet
    const store::PictureSet pictures = shelf.describe(dataDir, site);
    auto files = storefront::storeFiles(site, pictures);
    if (!files || !store::makeVariants(dataDir, site, pictures)) return 0;
    std::size_t count = files->size();
    for (const auto& [name, info] : pictures)
        for (int width : store::variantWidths(info.width)) {
            auto bytes = util::readFile(store::variantCacheFolder(dataDir) /
                                        store::variantName(info.key, width));
            if (bytes && *bytes) ++count;
        }
    return count;
}

}  // namespace

int main() {
    const fs::path dataDir = fs::temp_directory_path() / "pralune-bench-storefront";
    fs::remove_all(dataDir);
    store::Site large = bench::largeStore("bench0000001", "متجر القياس", 300);
    large.url = "https://bench.pages.dev";
    if (!addPhotos(dataDir, large)) return std::fprintf(stderr, "cannot write photos\n"), 1;

    const auto first = std::chrono::steady_clock::now();
    store::PictureShelf shelf;
    const store::PictureSet pictures = shelf.describe(dataDir, large);
    if (auto made = store::makeVariants(dataDir, large, pictures); !made)
        return std::fprintf(stderr, "makeVariants: %s\n", made.error().c_str()), 1;
    std::printf("first publish, picture work: %zu photos in %.2f s on %u cores\n", pictures.size(),
                seconds(first), std::thread::hardware_concurrency());

    for (int run = 0; run < 3; ++run) {
        const auto start = std::chrono::steady_clock::now();
        const std::size_t files = buildAll(dataDir, large);
        const double s = seconds(start);
        if (files == 0) return std::fprintf(stderr, "the file set failed\n"), 1;
        std::printf("file set, 300 items x 3 languages, pictures cached: %zu files in %.3f s\n",
                    files, s);
    }
    fs::remove_all(dataDir);

    const auto dir = dataDir;
    store::Site sample;
    sample.id = "sample000001";
    sample.title = "متجري";
    sample.url = "https://sample.pages.dev";
    store::migrate(sample);
    store::addSamples(dir, sample);
    for (const auto& theme : storefront::themes()) {
        store::Site copy = sample;
        copy.theme = theme.id;
        auto files = storefront::storeFiles(copy, store::PictureShelf().describe(dir, copy));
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
