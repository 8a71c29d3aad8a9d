// BLAKE3 throughput on 64 MiB, one thread, next to `b3sum --num-threads 1` on the same data.
// Run: build/bench/blake3_bench  (prints MB/s of both and their ratio; target: ratio >= 0.5), then
// ours with each narrower vector code this processor has.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "util/blake3.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t size = 64u << 20;
constexpr int runs = 5;

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}
double megabytesPerSecond(double s) {
    return double(size) / 1e6 / s;
}

template <class F>
double best(F&& run) {
    double fastest = 1e9;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        run();
        fastest = std::min(fastest, seconds(Clock::now() - start));
    }
    return fastest;
}

}  // namespace

int main() {
    std::string data(size, '\0');
    std::mt19937_64 gen(1);
    for (std::size_t i = 0; i < size; i += 8) {
        const auto word = gen();
        std::memcpy(&data[i], &word, 8);
    }
    std::string ours;
    const double oursSeconds = best([&] { ours = util::blake3::hex(util::blake3::hash(data)); });

    // b3sum reads the same bytes from a file in the page cache; its process start, timed on an
    // empty file, is taken off.
    const auto dir = std::filesystem::temp_directory_path();
    const auto path = dir / ("pralune-b3-bench-" + std::to_string(getpid()) + ".bin");
    const auto empty = dir / ("pralune-b3-bench-" + std::to_string(getpid()) + ".empty");
    std::ofstream(path, std::ios::binary).write(data.data(), std::streamsize(size));
    std::ofstream{empty};
    bool b3sumRan = true;
    auto b3sum = [&](const std::filesystem::path& file) {
        const std::string command =
            "b3sum --num-threads 1 --no-names '" + file.string() + "' > /dev/null";
        return best([&] { b3sumRan = b3sumRan && std::system(command.c_str()) == 0; });
    };
    const double theirSeconds = b3sum(path) - b3sum(empty);
    std::filesystem::remove(empty);
    std::filesystem::remove(path);

    std::printf("blake3 (ours, 64 MiB, 1 thread): %8.0f MB/s\n", megabytesPerSecond(oursSeconds));
    if (!b3sumRan) {
        std::printf("b3sum did not run; install the Debian package b3sum to compare\n");
        return 1;
    }
    std::printf("b3sum --num-threads 1:           %8.0f MB/s\n", megabytesPerSecond(theirSeconds));
    std::printf("ratio (ours / b3sum):            %8.2f  (target >= 0.50)\n",
                theirSeconds / oursSeconds);
    std::printf("digest %s\n", ours.c_str());

    // Narrower vector code, as on processors without the widest registers.
    using util::blake3::Vectors;
    for (auto [vectors, name] :
         {std::pair{Vectors::avx2, "only AVX2 vectors"}, std::pair{Vectors::none, "no vectors"}}) {
        if (util::blake3::limitVectors(vectors) != vectors) continue;
        const double s = best([&] { (void)util::blake3::hash(data); });
        std::printf("  with %-18s %8.0f MB/s\n", name, megabytesPerSecond(s));
    }
}
