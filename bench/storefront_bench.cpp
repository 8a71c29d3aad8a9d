// storeFiles of a store with 300 visible items in three languages, and the page weight of the
// sample store. Run: build/bench/storefront_bench  (targets: under 0.5 s; style sheet under 24 KB)
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "bench_store.h"
#include "store/samples.h"
#include "storefront/catalog.h"
#include "storefront/files.h"

namespace {

double seconds(auto since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

int main() {
    store::Site large = bench::largeStore("bench0000001", "متجر القياس", 300);
    large.url = "https://bench.pages.dev";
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
