// Load and save of sites.json with 20 stores of 300 items each, and the store view of one of them.
// Run: build/bench/state_bench  (figures are printed; targets: save < 100 ms, store view < 5 ms)
#include <benchmark/benchmark.h>

#include <filesystem>

#include "app/app.h"
#include "app/site_view.h"
#include "bench_store.h"
#include "util/files.h"

namespace {

struct Fixture {
    std::filesystem::path dir = std::filesystem::temp_directory_path() / "pralune-bench-state";
    std::unique_ptr<app::App> app;
    Fixture() {
        // Clears any folder left by an earlier run, so the new App starts with no stores.
        std::filesystem::remove_all(dir);
        app = std::move(*app::NewApp(dir, dir / "out"));
        for (int s = 0; s < 20; ++s)
            app->sites.push_back(bench::largeStore("store" + std::to_string(1000000 + s),
                                                   "متجر الأناقة " + std::to_string(s), 300));
        (void)app->saveLocked();
    }
    ~Fixture() { std::filesystem::remove_all(dir); }
};

Fixture& fixture() {
    // A function-local static, so its destructor runs at program exit and removes the folder.
    static Fixture f;
    return f;
}

void saveSites(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state) {
        std::lock_guard lock(f.app->mu);
        benchmark::DoNotOptimize(f.app->saveLocked());
    }
    // The size of the last sites.json written, reported beside the time.
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(f.dir / "sites.json"));
}

void loadSites(benchmark::State& state) {
    auto& f = fixture();
    // Each iteration builds a whole App from the saved folder and throws it away.
    for (auto _ : state) benchmark::DoNotOptimize(app::NewApp(f.dir, f.dir / "out"));
}

void storeView(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state)
        benchmark::DoNotOptimize(util::json::encode(app::siteView(f.app->sites.front())));
}

}  // namespace

BENCHMARK(saveSites)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly()
    ->ComputeStatistics("median", [](const std::vector<double>& v) {
        // Copied because nth_element reorders; with five repetitions, index 2 is the middle time,
        // e.g. {9, 7, 8, 10, 6} gives 8.
        auto c = v;
        std::nth_element(c.begin(), c.begin() + c.size() / 2, c.end());
        return c[c.size() / 2];
    });
BENCHMARK(loadSites)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK(storeView)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK_MAIN();
