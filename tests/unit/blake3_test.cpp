/*
 * Checks the BLAKE3 code against the b3sum command by hashing random bytes of chosen lengths both
 * ways and comparing the hex digests. One test hashes each input in a single call under each
 * vector code the processor offers. The others feed a Hasher in pieces, after an uneven first
 * piece, and across a finalize call, so the chaining of chunks and subtrees is checked wherever
 * the input is split. b3sum must be on the path.
 */
#include "util/blake3.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

namespace {

// A fixed seed gives the same bytes on every run, so a failing length can be rerun. Each byte is
// the low eight bits of one draw.
std::string randomBytes(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string out(n, '\0');
    for (char& c : out) c = static_cast<char>(gen());
    return out;
}

// The digest that b3sum, the reference implementation, gives for these bytes.
std::string b3sum(const std::string& bytes) {
    // The process id in the name keeps test processes that run at the same time from sharing a
    // file.
    const auto path = std::filesystem::temp_directory_path() /
                      ("pralune-b3-" + std::to_string(getpid()) + ".bin");
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    const std::string command = "b3sum --no-names '" + path.string() + "'";
    std::string out;
    // If b3sum cannot be started, the digest stays empty, which the first test's 64-character
    // check catches.
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[128];
        while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
        pclose(pipe);
    }
    std::filesystem::remove(path);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

// Lengths around block (64), chunk (1024) and subtree boundaries, past 8 and 16 chunks (where the
// vector code takes chunks eight or sixteen at a time), and a few large ones whose trees are
// several levels deep and not balanced.
constexpr std::size_t lengths[] = {
    0,    1,    63,   64,   65,   1023,  1024,  1025,  2047,  2048,   2049,   3072,    3073,   4096,
    4097, 5120, 8192, 8193, 9217, 16384, 16385, 25601, 31744, 100000, 102400, 1048576, 1048577};

}  // namespace

TEST(Blake3, MatchesB3sumAcrossBlockChunkAndTreeBoundariesWithEachVectorCode) {
    using util::blake3::Vectors;
    std::vector<std::pair<std::string, std::string>> cases;
    for (std::size_t n : lengths) {
        // Seeding with the length gives each length bytes of its own.
        std::string data = randomBytes(n, static_cast<unsigned>(n));
        std::string expected = b3sum(data);
        ASSERT_EQ(expected.size(), 64u) << "b3sum gave no digest";
        cases.emplace_back(std::move(data), std::move(expected));
    }
    for (Vectors vectors : {Vectors::none, Vectors::avx2, Vectors::avx512}) {
        // limitVectors reports the code it settled on, so a lower answer means the processor lacks
        // this one.
        if (util::blake3::limitVectors(vectors) != vectors) continue;  // not on this processor
        for (const auto& [data, expected] : cases)
            EXPECT_EQ(util::blake3::hex(util::blake3::hash(data)), expected)
                << data.size() << " bytes, vector code " << int(vectors);
    }
    // Lifts the limit back to the widest code, so later tests do not inherit the last code set
    // here.
    util::blake3::limitVectors(Vectors::avx512);
}

TEST(Blake3, InputInPiecesGivesTheSameDigestAsInOnePiece) {
    const std::string data = randomBytes(70000, 7);
    const std::string expected = b3sum(data);
    for (std::size_t piece : {1, 7, 63, 64, 65, 1000, 1024, 1025, 4096, 65536}) {
        util::blake3::Hasher hasher;
        for (std::size_t at = 0; at < data.size(); at += piece) {
            hasher.update(std::string_view(data).substr(at, piece));
            hasher.update({});  // empty pieces change nothing
        }
        EXPECT_EQ(util::blake3::hex(hasher.finalize()), expected) << "pieces of " << piece;
    }
}

TEST(Blake3, ChunksAfterAnUnevenStartGiveTheSameDigest) {
    // After 3 chunks, groups of chunks no longer fill subtrees of their own.
    const std::string data = randomBytes(100000, 11);
    // 3072 bytes ends exactly on the third chunk, 3077 goes five bytes into the fourth, and 17
    // chunks leave an odd count on the first level of the tree.
    for (std::size_t first : {3072, 3077, 17 * 1024}) {
        util::blake3::Hasher hasher;
        hasher.update(std::string_view(data).substr(0, first));
        hasher.update(std::string_view(data).substr(first));
        EXPECT_EQ(util::blake3::hex(hasher.finalize()), b3sum(data)) << "first piece " << first;
    }
}

TEST(Blake3, FinalizeLeavesTheHasherUsable) {
    const std::string data = randomBytes(3000, 3);
    util::blake3::Hasher hasher;
    hasher.update(std::string_view(data).substr(0, 2048));
    (void)hasher.finalize();
    hasher.update(std::string_view(data).substr(2048));
    EXPECT_EQ(util::blake3::hex(hasher.finalize()), b3sum(data));
}
