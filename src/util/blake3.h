#pragma once
// BLAKE3 in its plain hashing mode with the default 32-byte output: the content hash of Cloudflare
// Pages. Our own code, no library: plain C++, and GCC's vector types to hash 8 or 16 chunks at once
// on processors with AVX2 or AVX-512 registers. `b3sum` is the oracle of its tests.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace util::blake3 {

using Digest = std::array<std::uint8_t, 32>;

// Takes the input in pieces of any size, so that a text made of several parts needs no copy.
class Hasher {
  public:
    Hasher();
    void update(std::string_view data);
    Digest finalize() const;

  private:
    using Words = std::array<std::uint32_t, 8>;

    void compressBlock(const std::uint8_t* block, std::uint32_t flags);
    void finishChunk();
    void pushSubtree(const Words& cv, std::uint64_t size);

    // The chunk being filled: its chaining value so far and the block not yet compressed, which
    // is kept back because the last block of a chunk is compressed with other flags.
    Words cv_;
    std::array<std::uint8_t, 64> block_{};
    std::size_t blockLen_ = 0;
    std::size_t blocksDone_ = 0;
    std::uint64_t chunks_ = 0;  // complete chunks before this one
    // Chaining values of complete subtrees, largest first; one per set bit of chunks_.
    std::array<Words, 54> stack_;
    std::size_t stackLen_ = 0;
};

Digest hash(std::string_view data);

// The vector code the hasher may use; by default the widest this processor has.
enum class Vectors { none, avx2, avx512 };
// Limits the hasher to vector code no wider than `widest`, for the whole process, and tells what it
// uses now. For tests, before any hashing starts elsewhere.
Vectors limitVectors(Vectors widest);

// 64 lower-case hexadecimal digits.
std::string hex(const Digest& digest);

}  // namespace util::blake3
