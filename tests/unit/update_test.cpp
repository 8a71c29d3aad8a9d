// The update checker's version comparison, and the Ed25519 check its manifests must pass.
#include <gtest/gtest.h>

#include <string>

#include "app/update.h"
#include "util/crypto.h"

namespace {

// Reads the text two hex digits at a time into raw bytes, ignoring an odd final digit. std::stoi
// throws on a pair that is not hex.
std::string bytes(std::string_view hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    return out;
}

}  // namespace

// Parts are compared as numbers, so 10 is above 9, and a missing part counts as zero, so "2.1"
// equals "2.1.0". A part that is not a plain number, or is empty, acts as zero: "2.x.5" beats
// "2.0.4" on its last part. A signed, suffixed or overflowing version is never reported as newer.
TEST(NewerVersion, ComparesDottedNumbersPartByPart) {
    const struct {
        const char *a, *b;
        bool newer;
    } cases[] = {
        {"2.2.0", "2.1.0", true},       {"2.1.1", "2.1.0", true},
        {"2.10.0", "2.9.9", true},      {"3", "2.99.99", true},
        {"2.1.0.1", "2.1.0", true},     {"2.1.0", "2.1.0", false},
        {"2.1", "2.1.0", false},        {"2.1.0", "2.1", false},
        {"2.0.9", "2.1.0", false},      {"x.y", "0.0", false},
        {"2.x.5", "2.0.4", true},       {"", "0", false},
        {"2..1", "2.0.0", true},        {"-3.0.0", "2.1.0", false},
        {"2.1.0-beta", "2.1.0", false}, {"99999999999999999999", "2", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(app::newerVersion(c.a, c.b), c.newer) << c.a << " vs " << c.b;
}

// RFC 8032, section 7.1, test 2.
TEST(Ed25519, AcceptsOnlyTheSignatureOfTheExactMessageUnderTheKey) {
    // The key is 32 bytes and the signature 64. The checks after the first show that verifyEd25519
    // refuses a changed or extended message, one flipped bit in the signature or key, an empty
    // key, a shortened signature and a lengthened key.
    const std::string key =
        bytes("3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c");
    const std::string signature = bytes(
        "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da"
        "085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00");
    EXPECT_TRUE(util::crypto::verifyEd25519(key, "\x72", signature));

    EXPECT_FALSE(util::crypto::verifyEd25519(key, "\x73", signature));
    EXPECT_FALSE(util::crypto::verifyEd25519(key, "\x72 ", signature));
    std::string flipped = signature;
    flipped[10] ^= 1;
    EXPECT_FALSE(util::crypto::verifyEd25519(key, "\x72", flipped));
    std::string otherKey = key;
    otherKey[0] ^= 1;
    EXPECT_FALSE(util::crypto::verifyEd25519(otherKey, "\x72", signature));
    EXPECT_FALSE(util::crypto::verifyEd25519("", "\x72", signature));
    EXPECT_FALSE(util::crypto::verifyEd25519(key, "\x72", signature.substr(0, 63)));
    EXPECT_FALSE(util::crypto::verifyEd25519(key + "x", "\x72", signature));
}
