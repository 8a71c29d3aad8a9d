// GET /api/state: what the admin page learns of the program in one request.
#include <gtest/gtest.h>

#include "store_fixture.h"

using storetest::StoreTest;
using storetest::Value;

class State : public StoreTest {};

TEST_F(State, AFreshProgramHoldsNoAccountBotOrStore) {
    const auto answer = get("/api/state");
    ASSERT_EQ(answer.status, 200);
    const Value state = answer.json();
    std::vector<std::string> keys;
    for (const auto& [key, value] : state.items()) keys.push_back(key);
    // The exact list of keys is compared, so adding or dropping any member of the state answer
    // fails here.
    EXPECT_EQ(keys, (std::vector<std::string>{"cloudflare", "fonts", "langNames", "outDir", "sites",
                                              "stockInstalled", "telegram", "themes", "update",
                                              "updating", "version"}));
    // With nothing configured, the account and the bot are null, not empty objects, and the store
    // list is an empty array.
    EXPECT_EQ(state["cloudflare"], nullptr);
    EXPECT_EQ(state["telegram"], nullptr);
    EXPECT_EQ(state["sites"], Value::array());
    EXPECT_EQ(state["update"], nullptr);
    EXPECT_EQ(state["updating"], false);
    EXPECT_EQ(state["stockInstalled"], false);
    EXPECT_EQ(state["version"], "2.1.0");
    EXPECT_TRUE(state["outDir"].get<std::string>().ends_with("/Pralune Vezed"));
    EXPECT_EQ(state["langNames"],
              Value({{"ar", "العربية"}, {"en", "English"}, {"fr", "Français"}}));
    // Only the counts and one sample entry are pinned down: five themes with themes[1] in full,
    // and twelve fonts with fonts[0] in full.
    ASSERT_EQ(state["themes"].size(), 5u);
    EXPECT_EQ(state["themes"][1], Value::parse(R"({"id":"noir","name":"فاخر",
        "desc":"أسود وذهبي للعطور والساعات والإكسسوارات","colors":["#0c0c0c","#c9a45c","#f4efe6"]})"));
    ASSERT_EQ(state["fonts"].size(), 12u);
    EXPECT_EQ(state["fonts"][0], Value::parse(R"({"id":"cairo","name":"Cairo","family":"Cairo",
        "query":"Cairo:wght@400;600;800"})"));
}

TEST_F(State, ListsTheStoresInStoredOrderAndNoSettingWithoutItsKey) {
    const std::string first = createStore();
    const std::string second = createStore();
    ASSERT_EQ(post("/api/sites/" + second + "/settings", R"({"title":"<b>Souk</b>"})").status, 200);
    auto sites = get("/api/state").json()["sites"];
    // Stores come back in creation order, each with only id, title and url. The title is returned
    // as saved, markup included, and url is empty for both stores.
    EXPECT_EQ(sites, Value::parse(R"([{"id":")" + first + R"(","title":"t","url":""},{"id":")" +
                                  second + R"(","title":"<b>Souk</b>","url":""}])"));

    // Account and bot settings whose keys cannot be opened here count as not connected.
    apitest::writeText(dataDir() / "config.json",
                       R"({"cfAccount":"0123456789abcdef0123456789abcdef","cfName":"x",)"
                       R"("tgBot":"shop_bot","tgChat":"42"})");
    start();
    const Value state = get("/api/state").json();
    EXPECT_EQ(state["cloudflare"], nullptr);
    EXPECT_EQ(state["telegram"], nullptr);
}

TEST_F(State, TheStockAppCountsAsInstalledWhileItsConnectionFileHoldsAKey) {
    // Beside the data folder, where the stock app keeps its own.
    const auto connection = dir.path() / "PraluneStock" / "integration.json";
    // The file counts only while port is a string naming a valid port or not a number at all, and
    // key is non-empty: "abc" counts, "70000", a numeric port, an empty key, broken JSON and a
    // missing file do not.
    const struct {
        std::optional<std::string> file;
        bool installed;
    } cases[] = {
        {R"({"port":"47931","key":"secret-key"})", true},
        {R"({"port":"abc","key":"secret-key"})", true},
        {R"({"port":"70000","key":"secret-key"})", false},
        {R"({"port":47931,"key":"secret-key"})", false},
        {R"({"port":"47931","key":""})", false},
        {"{", false},
        {std::nullopt, false},
    };
    for (const auto& c : cases) {
        // Removed before each case so that the nullopt case really has no file; removing a missing
        // file is no error.
        std::filesystem::remove(connection);
        if (c.file) apitest::writeText(connection, *c.file);
        // The program is not restarted between cases, so the answer reflects the file as it stands
        // at each request.
        EXPECT_EQ(get("/api/state").json()["stockInstalled"], c.installed) << c.file.value_or("-");
    }
}
