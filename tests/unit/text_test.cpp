/*
 * Checks the UTF-8 helpers: counting code points, clipping to a number of them and trimming
 * Unicode white space. It also checks that base64 encoding round-trips arbitrary bytes, including
 * NUL and high bytes, and that decoding refuses any input that is not in strict form, such as text
 * with missing padding or an inner space.
 */
#include "util/text.h"

#include <gtest/gtest.h>

#include "util/base64.h"

TEST(Text, CountsAndClipsCodePoints) {
    EXPECT_EQ(util::codePoints("متجر"), 4u);
    EXPECT_EQ(util::clip("متجري", 3), "متج");
    EXPECT_EQ(util::clip("ab", 5), "ab");
    EXPECT_EQ(util::codePoints("a\xff"
                               "b"),
              3u);  // an invalid byte counts as one
}

TEST(Text, TrimsUnicodeWhiteSpace) {
    EXPECT_EQ(util::trim("\u00a0\u3000 hi there\t\u2029"), "hi there");
    EXPECT_EQ(util::trim(" \n "), "");
    EXPECT_EQ(util::trimClip("  أهلا وسهلا  ", 4), "أهلا");
}

TEST(Base64, RoundTripsAndRefusesAnythingNotStrict) {
    for (const std::string& s :
         std::vector<std::string>{"", "a", "ab", "abc", "abcd", std::string("\0\xff\x10", 3)})
        EXPECT_EQ(util::base64::decode(util::base64::encode(s)), s);
    EXPECT_EQ(util::base64::encode("hello"), "aGVsbG8=");
    for (const char* bad : {"aGVsbG8", "aGVs bG8=", "aGVsbG9=", "a===", "aG=sbG8=", "aGVsbG8-"})
        EXPECT_FALSE(util::base64::decode(bad)) << bad;
}
