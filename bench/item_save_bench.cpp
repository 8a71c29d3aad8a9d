// Answer time of an item save (POST /api/sites/{id}/items) through the real local API: the guard,
// the router, the store wrapper and the write of a sites.json holding 20 stores of 300 items.
// Run: build/bench/item_save_bench [saves]   (figures are printed; target: median under 20 ms)
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <thread>
#include <vector>

#include "core/api.h"
#include "core/app.h"
#include "core/routes.h"
#include "store/model.h"

namespace {

constexpr int storeCount = 20;
constexpr int itemsPerStore = 300;
const std::string token(64, 'b');

store::Site fullStore(int n) {
    store::Site site;
    site.id = fmt::format("benchstore{:02}", n);
    site.title = fmt::format("متجر الأناقة {}", n);
    site.langs = {"ar", "fr", "en"};
    site.tr["fr"] = {"Boutique élégance", "La qualité à votre porte", "", ""};
    for (int i = 0; i < itemsPerStore; ++i) {
        store::Item item;
        item.id = fmt::format("it{:06}", i);
        item.name = fmt::format("حقيبة يد جلدية فاخرة رقم {}", i);
        item.description =
            "حقيبة يد من الجلد الصناعي الفاخر بتصميم عصري.\n- مقاس متوسط\n- جيب داخلي بسحّاب";
        item.category = fmt::format("حقائب {}", i % 7);
        item.price = 2500 + i;
        item.oldPrice = 3200;
        item.images = {"abcdefghij.jpg", "bcdefghijk.jpg", "cdefghijkl.webp"};
        int k = 0;
        for (const char* label : {"أسود", "بني", "بيج"})
            item.options.push_back({fmt::format("o{}{:04}", k++, i), label, 0, 0, {}});
        item.tr["fr"] = {fmt::format("Sac à main en cuir {}", i), "Sacs", "Cuir véritable"};
        item.tr["en"] = {fmt::format("Leather handbag {}", i), "Bags", "Genuine leather"};
        item.createdAt = 1'700'000'000'000 + i;
        site.items.push_back(std::move(item));
    }
    store::migrate(site);
    return site;
}

// The body the item editor sends when the merchant changes a price.
std::string itemSave(const store::Item& item, int round) {
    auto body = store::toJSON(item);
    body["price"] = 2000 + round;
    return util::json::encode(body);
}

double milliseconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

}  // namespace

int main(int argc, char** argv) {
    const int saves = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    const auto dir = std::filesystem::temp_directory_path() /
                     fmt::format("pralune-bench-item-save-{}", std::random_device{}());
    auto app = core::NewApp(dir, dir / "out");
    if (!app) {
        fmt::print(stderr, "cannot set up: {}\n", app.error());
        return 1;
    }
    for (int s = 0; s < storeCount; ++s) (*app)->sites.push_back(fullStore(s));
    (void)(*app)->saveLocked();
    (*app)->token = token;
    // Copied before serving starts: the served state is touched only by the handlers from then on.
    const std::vector<store::Item> items = (*app)->sites[storeCount / 2].items;
    const std::string path = "/api/sites/" + (*app)->sites[storeCount / 2].id + "/items";

    httplib::Server server;
    const int port = server.bind_to_any_port("127.0.0.1");
    core::api::serve(server, core::routes(**app), core::api::Guard(port, token));
    std::thread serving([&] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    const std::string host = fmt::format("127.0.0.1:{}", port);
    const httplib::Headers headers = {
        {"Host", host}, {"Cookie", "pralunepages_session=" + token}, {"Origin", "http://" + host}};
    httplib::Client client("127.0.0.1", port);
    client.set_keep_alive(true);

    std::vector<double> times;
    int failures = 0;
    for (int round = 0; round < saves; ++round) {
        const std::string body = itemSave(items[(round * 37) % itemsPerStore], round);
        const auto start = std::chrono::steady_clock::now();
        auto answer = client.Post(path, headers, body, "application/json");
        times.push_back(milliseconds(std::chrono::steady_clock::now() - start));
        if (!answer || answer->status != 200) ++failures;
    }
    server.stop();
    serving.join();

    // The write of sites.json alone, which every save includes.
    std::vector<double> writes;
    for (int round = 0; round < std::min(saves, 30); ++round) {
        std::lock_guard lock((*app)->mu);
        const auto start = std::chrono::steady_clock::now();
        (void)(*app)->saveLocked();
        writes.push_back(milliseconds(std::chrono::steady_clock::now() - start));
    }

    std::ranges::sort(times);
    std::ranges::sort(writes);
    auto at = [&](double q) { return times[static_cast<std::size_t>(q * (times.size() - 1))]; };
    fmt::print("item save, {} stores of {} items, sites.json {:.1f} MB, {} saves ({} failed)\n",
               storeCount, itemsPerStore,
               static_cast<double>(std::filesystem::file_size(dir / "sites.json")) / 1e6, saves,
               failures);
    fmt::print("  median {:.2f} ms   p90 {:.2f} ms   min {:.2f} ms   max {:.2f} ms\n", at(0.5),
               at(0.9), times.front(), times.back());
    fmt::print("  of which writing sites.json: median {:.2f} ms\n", writes[writes.size() / 2]);
    std::filesystem::remove_all(dir);
    return 0;
}
