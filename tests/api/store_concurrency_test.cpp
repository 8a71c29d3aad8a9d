// Several pages editing the same store at once: every edit is applied on the result of the one
// before, nothing is lost, and the files on disk match the records at the end.
#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "store_fixture.h"

using storetest::StoreTest;
using storetest::Value;

namespace {

constexpr int rounds = 12;

// Answers that were neither a success nor an expected refusal, for the report.
class Problems {
  public:
    void check(const apitest::Answer& answer, const std::string& what, int alsoFine = 200) {
        if (answer.status == 200 || answer.status == alsoFine) return;
        std::lock_guard lock(mu_);
        list_.push_back(what + ": " + std::to_string(answer.status) + " " + answer.body);
    }
    std::vector<std::string> list() const {
        std::lock_guard lock(mu_);
        return list_;
    }

  private:
    mutable std::mutex mu_;
    std::vector<std::string> list_;
};

}  // namespace

class Concurrency : public StoreTest {};

TEST_F(Concurrency, ParallelEditsOfOneStoreLoseNothing) {
    const std::string id = createStore(true);
    const std::string base = "/api/sites/" + id;
    Problems problems;
    std::mutex keptMu;
    std::set<std::string> kept;  // items that must be there at the end; the samples all go

    auto itemWriter = [&](int writer) {
        apitest::Session page(*program);
        for (int i = 0; i < rounds; ++i) {
            const std::string name = "w" + std::to_string(writer) + "-" + std::to_string(i);
            auto saved = page.post(base + "/items", R"({"name":")" + name + R"(","price":100})");
            problems.check(saved, "save " + name);
            if (saved.status != 200) continue;
            const std::string itemId = saved.json()["item"];
            problems.check(
                page.post(base + "/images", R"({"target":")" + itemId + R"(","data":")" +
                                                storetest::dataURL("jpeg", name) + "\"}"),
                "photo " + name);
            if (i % 3 == 2) {
                problems.check(page.post(base + "/items/" + itemId + "/delete"), "delete " + name);
                continue;
            }
            std::lock_guard lock(keptMu);
            kept.insert(itemId);
        }
    };
    auto settingsWriter = [&] {
        apitest::Session page(*program);
        for (int i = 0; i < rounds; ++i) {
            const std::string title = "title " + std::to_string(i);
            // As the settings screen does, the logo is sent back as it is, so it stays.
            problems.check(
                page.post(base + "/settings", R"({"logo":"kept","title":")" + title + "\"}"),
                title);
            problems.check(
                page.post(base + "/theme", i % 2 ? R"({"theme":"noir"})" : R"({"theme":"soft"})"),
                "theme");
            problems.check(
                page.post(base + "/images", R"({"target":"logo","data":")" +
                                                storetest::dataURL("png", title) + "\"}"),
                "logo " + title);
        }
        problems.check(page.post(base + "/samples/delete"), "samples");
    };
    auto reorderer = [&] {
        apitest::Session page(*program);
        for (int i = 0; i < rounds; ++i) {
            const auto items = page.get(base).json()["store"]["items"];
            Value ids = Value::array();
            for (auto it = items.rbegin(); it != items.rend(); ++it) ids.push_back((*it)["id"]);
            // A list read before another page's save is refused, never applied half.
            problems.check(page.post(base + "/order", util::json::encode({{"items", ids}})),
                           "reorder", 400);
        }
    };

    std::vector<std::thread> pages;
    for (int writer = 0; writer < 3; ++writer) pages.emplace_back(itemWriter, writer);
    pages.emplace_back(settingsWriter);
    pages.emplace_back(reorderer);
    pages.emplace_back(reorderer);
    for (auto& t : pages) t.join();

    EXPECT_EQ(problems.list(), std::vector<std::string>{});
    const auto s = store(id);
    std::set<std::string> present;
    for (const auto& item : s["items"]) {
        present.insert(item["id"].get<std::string>());
        EXPECT_FALSE(item.contains("sample"));
        EXPECT_EQ(item["images"].size(), 1u);
    }
    EXPECT_EQ(present, kept);
    EXPECT_EQ(s["title"], "title " + std::to_string(rounds - 1));
    EXPECT_EQ(files(id), storetest::usedNames(s));

    // sites.json holds exactly what the program answers, and a new run reads it back.
    const auto stored = sitesFile();
    ASSERT_TRUE(stored.is_array());
    EXPECT_EQ(stored[0], s);
    start();
    EXPECT_EQ(store(id), s);
}
