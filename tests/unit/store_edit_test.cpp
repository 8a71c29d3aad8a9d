/*
 * Checks the input cleaners in store/edit.h against tables of raw input and expected output.
 * Prices are clamped into 0..1,000,000,000. Web addresses are trimmed and given a scheme. Phone
 * numbers are cut down to ASCII digits and plus. Province code lists are filtered. Each table row
 * runs in a loop and streams its input into the failure message, so a failing row names itself.
 */
#include "store/edit.h"

#include <gtest/gtest.h>

#include <limits>

// Both ends of int64 are included to show the clamp cannot overflow. 0 and 1,000,000,000 are kept
// as they are, and one step past either bound is pulled back to that bound.
TEST(StoreInput, PricesAreClampedToTheirBounds) {
    const struct {
        std::int64_t in, out;
    } cases[] = {
        {std::numeric_limits<std::int64_t>::min(), 0},
        {-1, 0},
        {0, 0},
        {1, 1},
        {1'000'000'000, 1'000'000'000},
        {1'000'000'001, 1'000'000'000},
        {std::numeric_limits<std::int64_t>::max(), 1'000'000'000},
    };
    for (const auto& c : cases) EXPECT_EQ(store::clampPrice(c.in), c.out) << c.in;
}

TEST(StoreInput, AddressesGetAScheme) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"", ""},
        {"  \u00a0 ", ""},
        {"facebook.com/souk", "https://facebook.com/souk"},
        {"  //instagram.com/souk ", "https://instagram.com/souk"},
        {"http://tiktok.com/@souk", "http://tiktok.com/@souk"},
        {"https://x.com", "https://x.com"},
        {"Https://x.com", "https://Https://x.com"},
        {"///x", "https:///x"},
        {std::string(301, 'a'), "https://" + std::string(300, 'a')},
    };
    for (const auto& c : cases) EXPECT_EQ(store::cleanURL(c.in), c.out) << c.in;
}

// Spaces, brackets and hyphens are dropped, and non-ASCII digits such as Arabic-Indic ones give an
// empty result. The output is capped at 20 characters, so 30 sevens become 20.
TEST(StoreInput, PhonesKeepAsciiDigitsAndPlus) {
    EXPECT_EQ(store::cleanPhone(" +213 (0)555-12 34 "), "+21305551234");
    EXPECT_EQ(store::cleanPhone("٠٥٥٥"), "");
    EXPECT_EQ(store::cleanPhone(std::string(30, '7')), std::string(20, '7'));
}

// Codes 1 to 69 are kept. 0, 70 and values far past the int range are dropped, and a repeat keeps
// only its first occurrence in the merchant's order. A list naming all 69 codes comes back empty,
// even repeated and with noise, so choosing every province is stored like choosing none.
TEST(StoreInput, ProvincesAreKnownCodesOnce) {
    // allTwiceWithNoise starts with the out-of-range 0 and 70, then gets 1..69 appended twice by
    // the loop below.
    std::vector<std::int64_t> all, allTwiceWithNoise = {0, 70};
    for (int code = 1; code <= 69; ++code) all.push_back(code);
    for (int k = 0; k < 2; ++k)
        allTwiceWithNoise.insert(allTwiceWithNoise.end(), all.begin(), all.end());
    const struct {
        const char* what;
        std::vector<std::int64_t> in;
        std::vector<int> out;
    } cases[] = {
        {"none", {}, {}},
        {"out of range and repeated", {0, 70, 5, 5, 12}, {5, 12}},
        {"merchant's order", {31, 16, 1}, {31, 16, 1}},
        {"far out of range", {-(1LL << 40), 1LL << 40, 69}, {69}},
        {"all of them", all, {}},
        {"all of them, repeated, with noise", allTwiceWithNoise, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(store::cleanWilayas(c.in), c.out) << c.what;
}
