#include "util/blake3.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <type_traits>

namespace util::blake3 {

namespace {

using Words = std::array<std::uint32_t, 8>;

constexpr Words iv = {0x6A09E667, 0xBB67AE85, 0x3C6EF372, 0xA54FF53A,
                      0x510E527F, 0x9B05688C, 0x1F83D9AB, 0x5BE0CD19};

constexpr std::uint32_t chunkStart = 1, chunkEnd = 2, parent = 4, root = 8;
constexpr std::size_t blockLen = 64, blocksPerChunk = 16;

// The message word order of each of the seven rounds (the permutation applied round by round).
constexpr std::uint8_t schedule[7][16] = {
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
    {2, 6, 3, 10, 7, 0, 4, 13, 1, 11, 12, 5, 9, 14, 15, 8},
    {3, 4, 10, 12, 13, 2, 7, 14, 6, 5, 9, 0, 11, 15, 8, 1},
    {10, 7, 12, 9, 14, 3, 13, 15, 4, 0, 11, 2, 5, 8, 1, 6},
    {12, 13, 9, 11, 15, 10, 14, 8, 7, 2, 5, 3, 0, 1, 6, 4},
    {9, 14, 11, 5, 8, 12, 15, 1, 13, 3, 0, 10, 2, 6, 4, 7},
    {11, 15, 5, 0, 1, 9, 8, 6, 14, 10, 2, 12, 3, 4, 7, 13},
};

// The vector helpers are always inlined, so no vector crosses a call whose ABI could differ. (The
// warning would come at the end of the file, where the templates are made.)
#pragma GCC diagnostic ignored "-Wpsabi"

// GCC's portable vector types: N inputs side by side, one 32-bit word of each per lane.
template <std::size_t N>
struct Vec {
    typedef std::uint32_t Lanes __attribute__((vector_size(4 * N)));
    typedef std::uint8_t Bytes __attribute__((vector_size(4 * N)));
};
using Lanes8 = Vec<8>::Lanes;
using Lanes16 = Vec<16>::Lanes;

template <class W>
[[gnu::always_inline]] inline W rotr(W x, int n) {
    // With eight lanes, turns by whole bytes are one byte shuffle instead of two shifts and an or;
    // single words and sixteen lanes have a rotation of their own that the compiler finds in the
    // plain form.
    if constexpr (std::is_same_v<W, Lanes8> && std::endian::native == std::endian::little) {
        using Bytes = Vec<8>::Bytes;
        constexpr Bytes by16 = {2,  3,  0,  1,  6,  7,  4,  5,  10, 11, 8,  9,  14, 15, 12, 13,
                                18, 19, 16, 17, 22, 23, 20, 21, 26, 27, 24, 25, 30, 31, 28, 29};
        constexpr Bytes by8 = {1,  2,  3,  0,  5,  6,  7,  4,  9,  10, 11, 8,  13, 14, 15, 12,
                               17, 18, 19, 16, 21, 22, 23, 20, 25, 26, 27, 24, 29, 30, 31, 28};
        if (n == 16)
            return reinterpret_cast<W>(__builtin_shuffle(reinterpret_cast<Bytes>(x), by16));
        if (n == 8) return reinterpret_cast<W>(__builtin_shuffle(reinterpret_cast<Bytes>(x), by8));
    }
    return (x >> n) | (x << (32 - n));
}

template <class W>
[[gnu::always_inline]] inline void g(W* s, int a, int b, int c, int d, W x, W y) {
    s[a] = s[a] + s[b] + x;
    s[d] = rotr(s[d] ^ s[a], 16);
    s[c] = s[c] + s[d];
    s[b] = rotr(s[b] ^ s[c], 12);
    s[a] = s[a] + s[b] + y;
    s[d] = rotr(s[d] ^ s[a], 8);
    s[c] = s[c] + s[d];
    s[b] = rotr(s[b] ^ s[c], 7);
}

// The seven rounds over the state s and the message words m: one word per element, or one
// vector of words across many inputs.
template <class W>
[[gnu::always_inline]] inline void rounds(W* s, const W* m) {
#pragma GCC unroll 7
    for (const auto& r : schedule) {
        g(s, 0, 4, 8, 12, m[r[0]], m[r[1]]);
        g(s, 1, 5, 9, 13, m[r[2]], m[r[3]]);
        g(s, 2, 6, 10, 14, m[r[4]], m[r[5]]);
        g(s, 3, 7, 11, 15, m[r[6]], m[r[7]]);
        g(s, 0, 5, 10, 15, m[r[8]], m[r[9]]);
        g(s, 1, 6, 11, 12, m[r[10]], m[r[11]]);
        g(s, 2, 7, 8, 13, m[r[12]], m[r[13]]);
        g(s, 3, 4, 9, 14, m[r[14]], m[r[15]]);
    }
}

// The first half of the compression output: a chaining value, or the 32-byte root digest.
Words compress(const Words& cv, const std::uint32_t (&m)[16], std::uint64_t counter,
               std::uint32_t len, std::uint32_t flags) {
    std::uint32_t s[16];
    std::copy(cv.begin(), cv.end(), s);
    std::copy_n(iv.begin(), 4, s + 8);
    s[12] = static_cast<std::uint32_t>(counter);
    s[13] = static_cast<std::uint32_t>(counter >> 32);
    s[14] = len;
    s[15] = flags;
    rounds(s, m);
    Words out;
    for (int i = 0; i < 8; ++i) out[i] = s[i] ^ s[i + 8];
    return out;
}

void loadBlock(const std::uint8_t* p, std::uint32_t (&m)[16]) {
    for (int i = 0; i < 16; ++i, p += 4)
        m[i] = std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
               std::uint32_t{p[3]} << 24;
}

Words parentNode(const Words& left, const Words& right, std::uint32_t flags) {
    std::uint32_t m[16];
    std::copy(left.begin(), left.end(), m);
    std::copy(right.begin(), right.end(), m + 8);
    return compress(iv, m, 0, blockLen, parent | flags);
}

// Many whole chunks at once, one per lane of a vector: the same rounds as compress(), on GCC's
// portable vector types. Chunks are independent until their chaining values meet in the tree.
constexpr std::size_t chunkLen = blockLen * blocksPerChunk;

// Eight words of eight lanes' blocks, from p + lane * stride, turned so that out[i] holds word i
// of every lane: an 8 x 8 transposition in three rounds of pairing.
[[gnu::always_inline]] inline void loadWords(const std::uint8_t* p, std::size_t stride,
                                             Lanes8* out) {
    Lanes8 r[8];
    for (std::size_t j = 0; j < 8; ++j) {
        std::memcpy(&r[j], p + j * stride, sizeof(Lanes8));
        if constexpr (std::endian::native == std::endian::big)
            for (std::size_t i = 0; i < 8; ++i) r[j][i] = std::byteswap(r[j][i]);
    }
    constexpr Lanes8 evens = {0, 8, 2, 10, 4, 12, 6, 14}, odds = {1, 9, 3, 11, 5, 13, 7, 15};
    constexpr Lanes8 lowPairs = {0, 1, 8, 9, 4, 5, 12, 13},
                     highPairs = {2, 3, 10, 11, 6, 7, 14, 15};
    constexpr Lanes8 lowHalves = {0, 1, 2, 3, 8, 9, 10, 11},
                     highHalves = {4, 5, 6, 7, 12, 13, 14, 15};
    Lanes8 t[8], u[8];
    for (std::size_t j = 0; j < 8; j += 2) {
        t[j] = __builtin_shuffle(r[j], r[j + 1], evens);
        t[j + 1] = __builtin_shuffle(r[j], r[j + 1], odds);
    }
    for (std::size_t j = 0; j < 8; j += 4) {
        u[j] = __builtin_shuffle(t[j], t[j + 2], lowPairs);           // words 0 and 4
        u[j + 1] = __builtin_shuffle(t[j], t[j + 2], highPairs);      // words 2 and 6
        u[j + 2] = __builtin_shuffle(t[j + 1], t[j + 3], lowPairs);   // words 1 and 5
        u[j + 3] = __builtin_shuffle(t[j + 1], t[j + 3], highPairs);  // words 3 and 7
    }
    constexpr std::size_t word[4] = {0, 2, 1, 3};
    for (std::size_t k = 0; k < 4; ++k) {
        out[word[k]] = __builtin_shuffle(u[k], u[k + 4], lowHalves);
        out[word[k] + 4] = __builtin_shuffle(u[k], u[k + 4], highHalves);
    }
}

// Sixteen lanes: two groups of eight, joined word by word.
[[gnu::always_inline]] inline void loadWords(const std::uint8_t* p, std::size_t stride,
                                             Lanes16* out) {
    Lanes8 first[8], second[8];
    loadWords(p, stride, first);
    loadWords(p + 8 * stride, stride, second);
    for (std::size_t i = 0; i < 8; ++i)
        out[i] = __builtin_shufflevector(first[i], second[i], 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11,
                                         12, 13, 14, 15);
}

// The chaining values of N inputs of `blocks` blocks each, lane j's at p + j * stride: either
// whole chunks numbered from counter, or parent nodes (flags `parent`, one block each).
template <std::size_t N>
[[gnu::always_inline]] inline void hashMany(const std::uint8_t* p, std::size_t stride,
                                            std::size_t blocks, std::uint64_t counter,
                                            std::uint32_t flags, Words* out) {
    using L = typename Vec<N>::Lanes;
    const bool chunks = (flags & parent) == 0;
    L cv[8], counterLow, counterHigh;
    for (std::size_t i = 0; i < 8; ++i) cv[i] = L{} + iv[i];
    for (std::size_t j = 0; j < N; ++j) {
        const std::uint64_t c = chunks ? counter + j : 0;
        counterLow[j] = static_cast<std::uint32_t>(c);
        counterHigh[j] = static_cast<std::uint32_t>(c >> 32);
    }
    for (std::size_t block = 0; block < blocks; ++block) {
        L m[16];
        loadWords(p + block * blockLen, stride, m);
        loadWords(p + block * blockLen + blockLen / 2, stride, m + 8);
        const std::uint32_t blockFlags = flags | (chunks && block == 0 ? chunkStart : 0) |
                                         (chunks && block == blocks - 1 ? chunkEnd : 0);
        L s[16] = {cv[0],           cv[1],       cv[2],
                   cv[3],           cv[4],       cv[5],
                   cv[6],           cv[7],       L{} + iv[0],
                   L{} + iv[1],     L{} + iv[2], L{} + iv[3],
                   counterLow,      counterHigh, L{} + static_cast<std::uint32_t>(blockLen),
                   L{} + blockFlags};
        rounds(s, m);
        for (std::size_t i = 0; i < 8; ++i) cv[i] = s[i] ^ s[i + 8];
    }
    for (std::size_t j = 0; j < N; ++j)
        for (std::size_t i = 0; i < 8; ++i) out[j][i] = cv[i][j];
}

using HashMany = void (*)(const std::uint8_t*, std::size_t, std::size_t, std::uint64_t,
                          std::uint32_t, Words*);

// The code for eight inputs at once, and for sixteen where the processor's registers hold them.
struct ManyHashers {
    HashMany eight = nullptr;
    HashMany sixteen = nullptr;
};

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx2"))) void hashMany8Avx2(const std::uint8_t* p, std::size_t stride,
                                                   std::size_t blocks, std::uint64_t counter,
                                                   std::uint32_t flags, Words* out) {
    hashMany<8>(p, stride, blocks, counter, flags, out);
}
__attribute__((target("avx512f"))) void hashMany16Avx512(const std::uint8_t* p, std::size_t stride,
                                                         std::size_t blocks, std::uint64_t counter,
                                                         std::uint32_t flags, Words* out) {
    hashMany<16>(p, stride, blocks, counter, flags, out);
}
#endif

Vectors widestSupported() {
#if defined(__x86_64__) || defined(__i386__)
    if (__builtin_cpu_supports("avx512f")) return Vectors::avx512;
    if (__builtin_cpu_supports("avx2")) return Vectors::avx2;
#endif
    return Vectors::none;
}

ManyHashers hashersFor(Vectors vectors) {
    switch (vectors) {
#if defined(__x86_64__) || defined(__i386__)
        case Vectors::avx512:
            return {hashMany8Avx2, hashMany16Avx512};
        case Vectors::avx2:
            return {hashMany8Avx2};
#endif
        default:
            return {};  // chunk by chunk: GCC's emulation of the vectors would be slower
    }
}

ManyHashers manyHashers = hashersFor(widestSupported());

constexpr std::size_t groupChunks = 16;

// The chaining values of the 16 chunks at p, numbered from counter.
void groupChunkCvs(const std::uint8_t* p, std::uint64_t counter, Words* out) {
    if (manyHashers.sixteen)
        return manyHashers.sixteen(p, chunkLen, blocksPerChunk, counter, 0, out);
    manyHashers.eight(p, chunkLen, blocksPerChunk, counter, 0, out);
    manyHashers.eight(p + 8 * chunkLen, chunkLen, blocksPerChunk, counter + 8, 0, out + 8);
}

// The root of the subtree over 16 chunk chaining values, level by level. Each pair of neighbouring
// values is the 64-byte block of its parent, so a level is one call of the vector code; lanes past
// the level's pairs read earlier values and their results go unused.
Words groupSubtree(Words (&cvs)[groupChunks]) {
    for (std::size_t width = groupChunks; width > 1; width /= 2) {
        if constexpr (std::endian::native == std::endian::little) {
            manyHashers.eight(reinterpret_cast<const std::uint8_t*>(cvs), blockLen, 1, 0, parent,
                              cvs);
        } else {
            for (std::size_t i = 0; i < width / 2; ++i)
                cvs[i] = parentNode(cvs[2 * i], cvs[2 * i + 1], 0);
        }
    }
    return cvs[0];
}

}  // namespace

Vectors limitVectors(Vectors widest) {
    const Vectors used = std::min(widest, widestSupported());
    manyHashers = hashersFor(used);
    return used;
}

Hasher::Hasher() : cv_(iv) {}

void Hasher::compressBlock(const std::uint8_t* block, std::uint32_t flags) {
    std::uint32_t m[16];
    loadBlock(block, m);
    if (blocksDone_ == 0) flags |= chunkStart;
    cv_ = compress(cv_, m, chunks_, blockLen, flags);
    ++blocksDone_;
}

void Hasher::finishChunk() {
    compressBlock(block_.data(), chunkEnd);
    pushSubtree(cv_, 1);
    cv_ = iv;
    blockLen_ = 0;
    blocksDone_ = 0;
}

// Adds a complete subtree of `size` chunks (a power of two, with as many chunks before it) and
// merges every subtree it completes; what stays on the stack waits for its right half, or for
// finalize when no more input comes.
void Hasher::pushSubtree(const Words& subtreeCv, std::uint64_t size) {
    Words cv = subtreeCv;
    chunks_ += size;
    for (std::uint64_t total = chunks_ / size; (total & 1) == 0; total >>= 1)
        cv = parentNode(stack_[--stackLen_], cv, 0);
    stack_[stackLen_++] = cv;
}

void Hasher::update(std::string_view data) {
    auto p = reinterpret_cast<const std::uint8_t*>(data.data());
    std::size_t n = data.size();
    while (n > 0) {
        // A full block is compressed only once more input shows it is not the last one.
        if (blockLen_ == blockLen) {
            if (blocksDone_ == blocksPerChunk - 1) {
                finishChunk();
            } else {
                compressBlock(block_.data(), 0);
                blockLen_ = 0;
            }
        }
        // Sixteen whole chunks that more input follows go at once, as one subtree where they
        // fill one; the last chunk never goes this way, since it may be the root.
        if (manyHashers.eight && blockLen_ == 0 && blocksDone_ == 0 && n > groupChunks * chunkLen) {
            Words cvs[groupChunks];
            groupChunkCvs(p, chunks_, cvs);
            if (chunks_ % groupChunks == 0) {
                pushSubtree(groupSubtree(cvs), groupChunks);
            } else {
                for (const auto& cv : cvs) pushSubtree(cv, 1);
            }
            p += groupChunks * chunkLen;
            n -= groupChunks * chunkLen;
            continue;
        }
        if (blockLen_ == 0 && n > blockLen && blocksDone_ < blocksPerChunk - 1) {
            compressBlock(p, 0);
            p += blockLen;
            n -= blockLen;
            continue;
        }
        const std::size_t take = std::min(blockLen - blockLen_, n);
        std::memcpy(block_.data() + blockLen_, p, take);
        blockLen_ += take;
        p += take;
        n -= take;
    }
}

Digest Hasher::finalize() const {
    std::array<std::uint8_t, blockLen> last{};
    std::copy_n(block_.begin(), blockLen_, last.begin());
    std::uint32_t m[16];
    loadBlock(last.data(), m);
    const std::uint32_t chunkFlags = chunkEnd | (blocksDone_ == 0 ? chunkStart : 0);
    const auto len = static_cast<std::uint32_t>(blockLen_);

    Words out;
    if (stackLen_ == 0) {
        out = compress(cv_, m, chunks_, len, chunkFlags | root);
    } else {
        out = compress(cv_, m, chunks_, len, chunkFlags);
        for (std::size_t i = stackLen_; i-- > 0;)
            out = parentNode(stack_[i], out, i == 0 ? root : 0);
    }
    Digest digest;
    for (std::size_t i = 0; i < 32; ++i)
        digest[i] = static_cast<std::uint8_t>(out[i / 4] >> (8 * (i % 4)));
    return digest;
}

Digest hash(std::string_view data) {
    Hasher hasher;
    hasher.update(data);
    return hasher.finalize();
}

std::string hex(const Digest& digest) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(64);
    for (std::uint8_t b : digest) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

}  // namespace util::blake3
