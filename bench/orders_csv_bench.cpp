// The orders export of a store's 2 000 newest orders (the most the list holds), each of two or
// three lines with Arabic names and addresses: building the file's text, and writing it as the
// export does (into the folder, flushed to the disk, renamed over the earlier export). Run:
// build/bench/orders_csv_bench  (figures are printed; target: the whole export < 50 ms)
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "orders/csv.h"

namespace {

using util::json::Value;

constexpr int orderCount = 2000;

std::vector<Value> orderRows() {
    static const char* statuses[] = {"new", "confirmed", "shipped", "delivered", "cancelled"};
    std::vector<Value> rows;
    for (int i = 0; i < orderCount; ++i) {
        Value items = Value::array();
        for (int l = 0; l < 2 + i % 2; ++l)
            items.push_back({{"item", "it" + std::to_string(l)},
                             {"opt", "op" + std::to_string(l)},
                             {"name", "قميص قطني رقم " + std::to_string(l + 1)},
                             {"option", l % 2 ? "" : "مقاس L"},
                             {"variant", 0},
                             {"qty", 1 + l},
                             {"price", 2500 + 100 * l}});
        rows.push_back({{"id", "0123456789" + std::to_string(10 + i % 90)},
                        {"at", 1741525500123 - 600000LL * i},
                        {"status", statuses[i % 5]},
                        {"name", i % 50 ? "أمينة بن علي" : "=HYPERLINK(\"http://x\",\"y\")"},
                        {"phone", "0555123456"},
                        {"wilaya", 16},
                        {"wilayaName", "الجزائر"},
                        {"commune", "باب الزوار"},
                        {"address", "حي 5 جويلية، عمارة 3, الطابق " + std::to_string(i % 9)},
                        {"qty", 3},
                        {"product", "قميص قطني رقم 1 (مقاس L) + 1"},
                        {"unitPrice", 0},
                        {"delivery", 600},
                        {"total", 8300},
                        {"currency", "دج"},
                        {"note", i % 7 ? "" : " يتصل مساءً"},
                        {"page", "souk.pages.dev"},
                        {"items", std::move(items)}});
    }
    return rows;
}

const std::vector<Value>& rows() {
    static const std::vector<Value> r = orderRows();
    return r;
}

void buildCSV(benchmark::State& state) {
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string csv = orders::ordersCSV(rows());
        bytes = csv.size();
        benchmark::DoNotOptimize(csv.data());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}

void writeCSV(benchmark::State& state) {
    const auto folder = std::filesystem::temp_directory_path() / "pralune-bench-orders";
    for (auto _ : state)
        benchmark::DoNotOptimize(orders::writeOrdersCSV(folder, "متجر القياس", rows()));
    std::filesystem::remove_all(folder);
}

}  // namespace

BENCHMARK(buildCSV)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK(writeCSV)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK_MAIN();
