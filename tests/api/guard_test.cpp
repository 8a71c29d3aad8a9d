/*
 * Runs the real executable through the fixture and checks the request guard in front of every
 * address. A Session first trades the printed token for a cookie and then sends requests with that
 * cookie, while `raw` sends requests with only the headers each test chooses. The tests cover the
 * token hand-over, the Host allowlist, the Origin and Content-Type rules for POST and HEAD,
 * same-name cookies, plain 404s, and cookies that do not carry over to a later run.
 */
#include <gtest/gtest.h>

#include "harness.h"

using apitest::Program;
using apitest::Session;

// Members start in declaration order, so `dir` exists before `program` is built in it, and `host`
// reads the port only after the program has started.
class Guard : public testing::Test {
  protected:
    apitest::TempDir dir;
    Program program{dir.path()};
    std::string host = "127.0.0.1:" + std::to_string(program.port());

    // The program counts as serving only once it has printed a parsable address, so a failed start
    // ends each test here and shows what the program wrote on standard error.
    void SetUp() override { ASSERT_TRUE(program.serving()) << program.errors(); }
};

TEST_F(Guard, AddressCarriesTheRealPortAndA64DigitToken) {
    EXPECT_GT(program.port(), 0);
    EXPECT_EQ(program.token().size(), 64u);
    // `find_first_not_of` gives npos only when every character is a lowercase hex digit, so
    // uppercase letters would fail this check.
    EXPECT_EQ(program.token().find_first_not_of("0123456789abcdef"), std::string::npos);
}

TEST_F(Guard, HandsOverTheCookieForTheTokenOnly) {
    Session page(program);
    // Only Host is sent, so the 302 and the cookie come from the token alone.
    auto handOver = page.raw("GET", "/?t=" + program.token(), {{"Host", host}});
    EXPECT_EQ(handOver.status, 302);
    EXPECT_EQ(handOver.header("Location"), "/");
    // The port is part of the cookie name, so programs on different ports use different names.
    const std::string cookieName = "pralunepages_session_" + std::to_string(program.port());
    EXPECT_EQ(handOver.header("Set-Cookie"),
              cookieName + "=" + program.token() + "; Path=/; HttpOnly; SameSite=Strict");

    auto home = page.get("/");
    EXPECT_EQ(home.status, 200);
    EXPECT_NE(home.body.find("<html"), std::string::npos);
    EXPECT_EQ(home.header("Content-Type"), "text/html; charset=utf-8");
    // `get` adds the session cookie, and the cookie alone admits the request, so the bad query
    // token is ignored.
    EXPECT_EQ(page.get("/?t=wrong").status, 200);  // a wrong token with the right cookie is served

    // A token of the right shape that is not this run's token is refused, as is a request with no
    // cookie at all.
    EXPECT_EQ(page.raw("GET", "/?t=" + std::string(64, 'a'), {{"Host", host}}).status, 403);
    EXPECT_EQ(page.raw("GET", "/", {{"Host", host}}).status, 403);
    auto wrongCookie =
        page.raw("GET", "/", {{"Host", host}, {"Cookie", cookieName + "=" + std::string(64, '0')}});
    EXPECT_EQ(wrongCookie.status, 403);
    EXPECT_EQ(wrongCookie.body, "forbidden\n");
}

TEST_F(Guard, AdmitsOnlyTheTwoLoopbackNamesWithThePort) {
    Session page(program);
    const std::string port = std::to_string(program.port());
    const struct {
        std::string host;
        int status;
    } cases[] = {
        {"127.0.0.1:" + port, 200}, {"localhost:" + port, 200},    {"127.0.0.1", 403},
        {"localhost", 403},         {"evil.example:" + port, 403}, {"127.0.0.1:" + port + "0", 403},
        {"LOCALHOST:" + port, 403},
    };
    // `get` replaces its own Host header with the case's host.
    for (const auto& c : cases)
        EXPECT_EQ(page.get("/", {{"Host", c.host}}).status, c.status) << c.host;
    // The token hand-over itself also needs an allowed host.
    EXPECT_EQ(page.raw("GET", "/?t=" + program.token(), {{"Host", "evil.example:" + port}}).status,
              403);
    EXPECT_EQ(page.raw("GET", "/?t=" + program.token(), {{"Host", "localhost:" + port}}).status,
              302);
}

TEST_F(Guard, ChangingRequestsMustBeJsonFromThePage) {
    Session page(program);
    const std::string port = std::to_string(program.port());
    // `post` starts from the page headers (cookie, http Origin with the port, application/json)
    // and replaces only the header given in each case. A 405 means the request passed the guard
    // and no route took it.
    const struct {
        const char* what;
        httplib::Headers headers;
        int status;
    } cases[] = {
        {"page", {}, 405},  // admitted; no route takes it
        {"charset", {{"Content-Type", "application/json; charset=utf-8"}}, 405},
        {"localhost origin", {{"Origin", "http://localhost:" + port}}, 405},
        {"text/plain", {{"Content-Type", "text/plain"}}, 403},
        {"form", {{"Content-Type", "application/x-www-form-urlencoded"}}, 403},
        {"null origin", {{"Origin", "null"}}, 403},
        {"other origin", {{"Origin", "http://evil.example"}}, 403},
        {"https origin", {{"Origin", "https://127.0.0.1:" + port}}, 403},
        {"origin without port", {{"Origin", "http://127.0.0.1"}}, 403},
    };
    for (const auto& c : cases)
        EXPECT_EQ(page.post("/api/nothing", "{}", c.headers).status, c.status) << c.what;

    // Leaving Origin out is refused as well, so the header is required and not only checked when
    // present.
    auto noOrigin = page.pageHeaders();
    noOrigin.erase("Origin");
    EXPECT_EQ(page.raw("POST", "/api/nothing", noOrigin, "{}").status, 403);
    auto noCookie = page.pageHeaders();
    noCookie.erase("Cookie");
    EXPECT_EQ(page.raw("POST", "/api/nothing", noCookie, "{}").status, 403);

    // HEAD is held to the rules of changing requests.
    auto head = page.pageHeaders();
    head.erase("Origin");
    EXPECT_EQ(page.raw("HEAD", "/", head).status, 403);
    // With the full page headers, HEAD passes the guard and gets 405.
    EXPECT_EQ(page.raw("HEAD", "/", page.pageHeaders()).status, 405);
}

TEST_F(Guard, ACookieOfTheSameNameFromAnotherProgramDoesNotLockThePageOut) {
    Session page(program);
    const std::string cookieName = "pralunepages_session_" + std::to_string(program.port());
    const std::string shadow = cookieName + "=" + std::string(64, 'f');
    // The third string uses the name without the port together with the real token. It does not
    // contain `page.cookie()`, so it is expected to be refused. The first two put the real cookie
    // before and after the same-name impostor.
    for (const auto& cookies : {shadow + "; " + page.cookie(), page.cookie() + "; " + shadow,
                                "pralunepages_session=" + program.token() + "; " + shadow})
        EXPECT_EQ(page.get("/", {{"Cookie", cookies}}).status,
                  cookies.find(page.cookie()) != std::string::npos ? 200 : 403)
            << cookies;
    // Across two Cookie headers as well.
    auto headers = page.pageHeaders();
    headers.erase("Cookie");
    // Headers is a multimap, so each emplace adds a separate Cookie header.
    headers.emplace("Cookie", shadow);
    headers.emplace("Cookie", page.cookie());
    EXPECT_EQ(page.raw("GET", "/", headers).status, 200);
}

TEST_F(Guard, ServesStaticFilesAndPlainNotFound) {
    Session page(program);
    auto missing = page.get("/no-such-file.js");
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.body, "404 page not found\n");
    EXPECT_EQ(page.get("/index.html").status, 200);
}

// The first program is stopped when its block ends. The second run uses the same folder, yet it
// rejects the first run's cookie, so the session value has to differ from run to run.
TEST(GuardAcrossRuns, ACookieFromAnEarlierRunIsRefused) {
    apitest::TempDir dir;
    std::string oldCookie;
    {
        Program first(dir.path());
        ASSERT_TRUE(first.serving());
        oldCookie = Session(first).cookie();
    }
    Program second(dir.path());
    ASSERT_TRUE(second.serving());
    Session page(second);
    EXPECT_EQ(page.get("/", {{"Cookie", oldCookie}}).status, 403);
}
