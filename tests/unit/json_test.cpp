#include "util/json.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>

using util::json::Value;

TEST(Json, EscapesMarkupAndLineSeparatorsInsideStrings) {
    const Value v = {{"a", "<script>&</script>\u2028\u2029\"\\\n\x01"}};
    EXPECT_EQ(util::json::encode(v),
              R"({"a":"\u003cscript\u003e\u0026\u003c/script\u003e\u2028\u2029\"\\\n\u0001"})");
}

TEST(Json, KeepsInsertionOrderAndSortsMaps) {
    std::map<std::string, std::string> map = {{"fr", "b"}, {"ar", "a"}, {"en", "c"}};
    Value v = {{"zeta", 1}, {"alpha", 2}};
    v["map"] = util::json::toJSON(map);
    EXPECT_EQ(util::json::encode(v), R"({"zeta":1,"alpha":2,"map":{"ar":"a","en":"c","fr":"b"}})");
}

TEST(Json, ParsesExactlyOneValue) {
    // Each text is malformed in its own way: empty, unclosed, two values, trailing comma, an
    // invalid UTF-8 byte, a truncated literal.
    for (const char* bad : {"", "{", "{} {}", "[1,]", "\"\xff\"", "nul"})
        EXPECT_FALSE(util::json::parse(bad)) << bad;
    EXPECT_TRUE(util::json::parse(" {\"a\":[1,2]} "));
}

TEST(Json, MembersMatchExactlyFirstThenIgnoringCase) {
    // Both "Title" and "title" exist, so the exact match must win with "y"; "price" exists only as
    // "PRICE" and is found by the case-blind fallback.
    const Value v = *util::json::parse(R"({"Title":"x","title":"y","PRICE":3})");
    std::string title;
    std::int64_t price = 0;
    EXPECT_TRUE(util::json::field(v, "title", title));
    EXPECT_TRUE(util::json::field(v, "price", price));
    EXPECT_EQ(title, "y");
    EXPECT_EQ(price, 3);
}

TEST(Json, AbsentAndNullLeaveTargetsUntouchedWrongTypesFail) {
    const Value v =
        *util::json::parse(R"({"n":null,"s":"text","i":5,"f":1.5,"big":1e30,"neg":-2})");
    std::string s = "kept";
    std::optional<std::int64_t> stock = 4;
    std::int64_t i = 7;
    EXPECT_TRUE(util::json::field(v, "n", s));
    EXPECT_TRUE(util::json::field(v, "absent", s));
    EXPECT_EQ(s, "kept");
    EXPECT_TRUE(util::json::field(v, "absent", stock));
    EXPECT_EQ(stock, 4);
    // A null clears an optional target to nullopt, whereas the absent key above kept it at 4.
    EXPECT_TRUE(util::json::field(v, "n", stock));
    EXPECT_EQ(stock, std::nullopt);
    EXPECT_TRUE(util::json::field(v, "neg", i));
    EXPECT_EQ(i, -2);
    EXPECT_FALSE(util::json::field(v, "s", i));
    EXPECT_FALSE(util::json::field(v, "f", i));
    // 1.5 is not whole and 1e30 lies beyond std::int64_t, so both are refused rather than
    // truncated.
    EXPECT_FALSE(util::json::field(v, "big", i));
    EXPECT_FALSE(util::json::field(v, "i", s));
    int small = 0;
    // 2^40 fits std::int64_t but not int, so read fails instead of narrowing.
    EXPECT_FALSE(util::json::read(Value(std::int64_t{1} << 40), small));
}

TEST(Json, HoldsNestingAndObjectSizesToTheirLimits) {
    auto nested = [](std::size_t depth) {
        return std::string(depth, '[') + std::string(depth, ']');
    };
    auto members = [](std::size_t n) {
        std::string text = "{";
        for (std::size_t i = 0; i < n; ++i) text += (i ? ",\"" : "\"") + std::to_string(i) + "\":0";
        return text + "}";
    };
    EXPECT_TRUE(util::json::parse(nested(util::json::maxDepth)));
    EXPECT_FALSE(util::json::parse(nested(util::json::maxDepth + 1)));
    // Far deeper than any stack would take, had the value been built recursively.
    EXPECT_FALSE(util::json::parse(nested(90'000)));
    // The enclosing object adds one level, so maxDepth arrays inside it go one past the limit.
    EXPECT_FALSE(util::json::parse("{\"a\":" + nested(util::json::maxDepth) + "}"));

    const auto full = util::json::parse(members(util::json::maxMembers));
    ASSERT_TRUE(full);
    EXPECT_EQ(full->size(), util::json::maxMembers);
    // Keys run from "0" upward, and "9999" is expected to be present with value 0.
    EXPECT_EQ((*full)["9999"], 0);
    EXPECT_FALSE(util::json::parse(members(util::json::maxMembers + 1)));
}

TEST(Json, ARepeatedKeyKeepsItsPlaceAndTakesTheLastValue) {
    std::string many = "{\"a\":1";
    for (int i = 0; i < 40; ++i) many += ",\"k" + std::to_string(i) + "\":" + std::to_string(i);
    many += ",\"a\":2,\"k3\":\"x\"}";
    // The short text repeats "a" with 3. The long one repeats "a" with 2 after 40 other keys and
    // overwrites "k3" with a string, so 41 keys remain: a and k0 to k39.
    for (const std::string& text : {std::string(R"({"a":1,"b":2,"a":3})"), many}) {
        const auto v = util::json::parse(text);
        ASSERT_TRUE(v) << text;
        EXPECT_EQ(v->begin().key(), "a");
        EXPECT_EQ((*v)["a"], text == many ? 2 : 3);
    }
    EXPECT_EQ((*util::json::parse(many))["k3"], "x");
    EXPECT_EQ(util::json::parse(many)->size(), 41u);
}
