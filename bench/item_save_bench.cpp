// Answer time of an item save (POST /api/sites/{id}/items) through the real local API: the guard,
// the router, the store wrapper and the write of a sites.json holding 20 stores of 300 items.
// Run: build/bench/item_save_bench [saves]   (figures are printed; target: median under 20 ms)
#include <fmt/format.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <vector>

#include "app/app.h"
#include "app/routes.h"
#include "bench_store.h"
#include "http/answers.h"
#include "http/frame.h"
#include "http/router.h"
#include "store/model.h"

namespace {

constexpr int storeCount = 20;
constexpr int itemsPerStore = 300;
const std::string token(64, 'b');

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
    auto app = app::NewApp(dir, dir / "out");
    if (!app) {
        fmt::print(stderr, "cannot set up: {}\n", app.error());
        return 1;
    }
    for (int s = 0; s < storeCount; ++s)
        (*app)->sites.push_back(bench::largeStore(
            fmt::format("benchstore{:02}", s), fmt::format("متجر الأناقة {}", s), itemsPerStore));
    (void)(*app)->saveLocked();
    (*app)->token = token;
    // Copied before serving starts: the served state is touched only by the handlers from then on.
    const std::vector<store::Item> items = (*app)->sites[storeCount / 2].items;
    const std::string path = "/api/sites/" + (*app)->sites[storeCount / 2].id + "/items";

    http::Server server(http::serverOptions());
    const int port = server.bind("127.0.0.1", 0).value_or(0);
    const http::Guard guard(port, token);
    const std::string cookie = guard.cookieName() + "=" + token;
    server.start(http::planner(app::routes(**app), guard));

    const std::string host = fmt::format("127.0.0.1:{}", port);
    const httplib::Headers headers = {
        {"Host", host}, {"Cookie", cookie}, {"Origin", "http://" + host}};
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
