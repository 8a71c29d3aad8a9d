#include "util/blake3.h"

#include <algorithm>
#include <cstring>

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

inline std::uint32_t rotr(std::uint32_t x, int n) {
    return (x >> n) | (x << (32 - n));
}

inline void g(std::uint32_t* s, int a, int b, int c, int d, std::uint32_t x, std::uint32_t y) {
    s[a] = s[a] + s[b] + x;
    s[d] = rotr(s[d] ^ s[a], 16);
    s[c] = s[c] + s[d];
    s[b] = rotr(s[b] ^ s[c], 12);
    s[a] = s[a] + s[b] + y;
    s[d] = rotr(s[d] ^ s[a], 8);
    s[c] = s[c] + s[d];
    s[b] = rotr(s[b] ^ s[c], 7);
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

}  // namespace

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
    pushChunk(cv_);
    cv_ = iv;
    blockLen_ = 0;
    blocksDone_ = 0;
}

// Merges every subtree that the new chunk completes; what stays on the stack waits for its right
// half, or for finalize when no more input comes.
void Hasher::pushChunk(const Words& chunkCv) {
    Words cv = chunkCv;
    for (std::uint64_t total = ++chunks_; (total & 1) == 0; total >>= 1)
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
