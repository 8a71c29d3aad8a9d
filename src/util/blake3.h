#pragma once
// BLAKE3 in its plain hashing mode with the default 32-byte output: the content hash of Cloudflare
// Pages. Portable code, no library; `b3sum` is the oracle of its tests.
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
    void pushChunk(const Words& cv);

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

// 64 lower-case hexadecimal digits.
std::string hex(const Digest& digest);

}  // namespace util::blake3
