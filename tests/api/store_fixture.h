#pragma once
// The running program with one page session, and the few steps every store test takes: make a
// store, save an item, upload a picture, look at the files on disk.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "harness.h"
#include "util/base64.h"
#include "util/json.h"

namespace storetest {

using util::json::Value;

inline std::string dataURL(const std::string& type, const std::string& bytes) {
    return "data:image/" + type + ";base64," + util::base64::encode(bytes);
}

inline std::string quoted(const std::string& text) {
    return util::json::encode(Value(text));
}

class StoreTest : public testing::Test {
  protected:
    apitest::TempDir dir;
    std::optional<apitest::Program> program;
    std::optional<apitest::Session> page;

    void SetUp() override { start(); }

    void start() {
        page.reset();
        program.reset();
        program.emplace(dir.path());
        ASSERT_TRUE(program->serving()) << program->errors();
        page.emplace(*program);
    }

    // Restarts the program on a sites.json written by hand.
    void startWith(const std::string& sitesJson) {
        page.reset();
        program.reset();
        apitest::writeText(dataDir() / "sites.json", sitesJson);
        start();
    }

    std::filesystem::path dataDir() const { return dir.path() / "PraluneVezed"; }
    std::filesystem::path imagesDir(const std::string& id) const {
        return dataDir() / "images" / id;
    }

    apitest::Answer post(const std::string& path, const std::string& body = "{}") {
        return page->post(path, body);
    }
    apitest::Answer get(const std::string& path) { return page->get(path); }

    // Creates a store and gives its id.
    std::string createStore(bool samples = false) {
        auto answer = post("/api/sites", std::string(R"({"title":"t","samples":)") +
                                             (samples ? "true" : "false") + "}");
        EXPECT_EQ(answer.status, 200) << answer.body;
        return answer.json()["store"]["id"].get<std::string>();
    }

    Value store(const std::string& id) {
        auto answer = get("/api/sites/" + id);
        EXPECT_EQ(answer.status, 200) << answer.body;
        return answer.json()["store"];
    }

    // Saves an item and gives its id.
    std::string saveItem(const std::string& id, const std::string& body) {
        auto answer = post("/api/sites/" + id + "/items", body);
        EXPECT_EQ(answer.status, 200) << answer.body;
        return answer.json()["item"].get<std::string>();
    }

    apitest::Answer upload(const std::string& id, const std::string& target,
                           const std::string& bytes, const std::string& type = "jpeg") {
        return post(
            "/api/sites/" + id + "/images",
            R"({"target":)" + quoted(target) + R"(,"data":)" + quoted(dataURL(type, bytes)) + "}");
    }

    // The picture files in the store's folder.
    std::set<std::string> files(const std::string& id) const {
        std::set<std::string> names;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(imagesDir(id), ec))
            names.insert(entry.path().filename().string());
        return names;
    }

    Value sitesFile() const {
        return util::json::parse(apitest::readText(dataDir() / "sites.json")).value_or(nullptr);
    }
};

// Every name the store uses: logo, cover and item photos.
inline std::set<std::string> usedNames(const Value& store) {
    std::set<std::string> names;
    for (const char* key : {"logo", "cover"})
        if (!store[key].get<std::string>().empty()) names.insert(store[key].get<std::string>());
    for (const auto& item : store["items"])
        for (const auto& name : item["images"]) names.insert(name.get<std::string>());
    return names;
}

}  // namespace storetest
