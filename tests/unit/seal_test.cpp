/*
 * Checks shell::protect and shell::unprotect. A sealed secret does not contain the secret,
 * unprotect reads it back, and sealing again gives a different text. Values sealed under another
 * key, with the last byte or the first character changed, or empty, are refused. The suite first
 * points the config directory at a temp folder named by process id and drops the session bus
 * address, so the key comes from a file the test owns.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "shell/seal.h"
#include "util/crypto.h"

namespace {

class Sealing : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        // A key file of this test's own; no desktop session is asked.
        static const auto home =
            std::filesystem::temp_directory_path() / ("pralune-seal-" + std::to_string(getpid()));
        setenv("XDG_CONFIG_HOME", home.c_str(), 1);
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
};

}  // namespace

TEST_F(Sealing, RoundTripsAndNeverStoresTheSecretInTheClear) {
    const std::string secret = "cf-token-0123456789abcdefghijABCDEFGHIJ_-";
    auto sealed = shell::protect(secret);
    ASSERT_TRUE(sealed) << sealed.error();
    EXPECT_EQ(sealed->find(secret), std::string::npos);
    EXPECT_EQ(shell::unprotect(*sealed), secret);
    EXPECT_NE(shell::protect(secret), sealed);  // a fresh nonce each time
}

TEST_F(Sealing, RefusesValuesSealedElsewhereOrDamaged) {
    util::crypto::Key otherUsersKey{};
    otherUsersKey.fill(7);
    auto foreign = util::crypto::seal(otherUsersKey, "secret");
    ASSERT_TRUE(foreign);
    EXPECT_FALSE(shell::unprotect("f" + *foreign));

    auto sealed = shell::protect("secret");
    ASSERT_TRUE(sealed);
    std::string damaged = *sealed;
    damaged.back() ^= 1;
    EXPECT_FALSE(shell::unprotect(damaged));
    EXPECT_FALSE(shell::unprotect(""));
    EXPECT_FALSE(shell::unprotect("x" + sealed->substr(1)));
}
