// POST /api/external: "https://" addresses are opened in the user's browser, by xdg-open without a
// desktop session; everything else is ignored, and the answer is always {ok: true}.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <set>
#include <thread>

#include "harness.h"

namespace {

using namespace std::chrono_literals;

// The program with an xdg-open of the test's own first on its PATH, which writes each address it
// is given, as one line, into a file.
class External : public testing::Test {
  protected:
    apitest::TempDir dir;
    std::optional<apitest::Program> program;
    std::optional<apitest::Session> page;

    std::filesystem::path opened() const { return dir.path() / "opened.txt"; }

    void SetUp() override {
        const auto bin = dir.path() / "bin";
        std::filesystem::create_directories(bin);
        // One argument and nothing else; "$#" would show an address split into several.
        apitest::writeText(bin / "xdg-open", "#!/bin/sh\nprintf '%s %s\\n' \"$#\" \"$1\" >> '" +
                                                 opened().string() + "'\n");
        chmod((bin / "xdg-open").c_str(), 0700);
        const std::string path = bin.string() + ":" + std::getenv("PATH");
        program.emplace(dir.path(), apitest::Env{{"PATH", path}});
        ASSERT_TRUE(program->serving()) << program->errors();
        page.emplace(*program);
    }

    // The lines written once `count` addresses were opened, or after five seconds.
    std::multiset<std::string> openedLines(std::size_t count) const {
        std::multiset<std::string> lines;
        for (int i = 0; i < 100; ++i) {
            lines.clear();
            const std::string text = apitest::readText(opened());
            for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos;
                 at = end + 1)
                lines.insert(text.substr(at, end - at));
            if (lines.size() >= count) break;
            std::this_thread::sleep_for(50ms);
        }
        return lines;
    }
};

TEST_F(External, OpensOnlyHttpsAddressesAndAlwaysAnswersOk) {
    const std::string tricky = "https://example.com/a b;$(touch pwned)`id`&x='1'";
    const struct {
        std::string body;
        bool opens;
    } cases[] = {
        {R"({"url":"https://dash.cloudflare.com/profile/api-tokens"})", true},
        {util::json::encode(util::json::Value{{"url", tricky}}), true},
        {R"({"URL":"https://t.me/BotFather"})", true},
        {R"({"url":"http://example.com/"})", false},
        {R"({"url":"HTTPS://example.com/"})", false},
        {R"({"url":" https://example.com/"})", false},
        {R"({"url":"file:///etc/passwd"})", false},
        {R"x({"url":"javascript:alert(1)"})x", false},
        {R"({"url":42})", false},
        {R"(["https://example.com/"])", false},
        {"not json", false},
        {"", false},
        {R"({"url":"https://example.com/)" + std::string(16'000, 'a') + R"("})", true},
    };
    std::multiset<std::string> expected;
    for (const auto& c : cases) {
        const auto answer = page->post("/api/external", c.body);
        EXPECT_EQ(answer.status, 200) << c.body.substr(0, 60);
        EXPECT_EQ(answer.json(), (util::json::Value{{"ok", true}})) << c.body.substr(0, 60);
        if (c.opens)
            expected.insert("1 " + util::json::parse(c.body).value().begin()->get<std::string>());
    }
    EXPECT_EQ(openedLines(expected.size()), expected);
    EXPECT_FALSE(std::filesystem::exists("pwned"));  // where a shell would have run it
}

TEST_F(External, ABodyAbove16KiBIsRefusedUnreadLikeEveryOtherSmallBody) {
    const std::string body = R"({"url":"https://example.com/)" + std::string(16'400, 'a') + R"("})";
    const auto answer = page->post("/api/external", body);
    EXPECT_EQ(answer.status, 400);
    EXPECT_EQ(answer.json(), (util::json::Value{{"error", "طلب غير صالح"}}));
    ASSERT_EQ(page->post("/api/external", R"({"url":"https://example.com/after"})").status, 200);
    EXPECT_EQ(openedLines(1), (std::multiset<std::string>{"1 https://example.com/after"}));
}

}  // namespace
