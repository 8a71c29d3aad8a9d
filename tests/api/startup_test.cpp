/*
 * Drives the program through start-up against a temporary data folder: how it reads, rewrites and
 * refuses stored files, how it handles a second copy on one folder, what it logs, and which port
 * it takes. Each test writes files under the data folder by hand before any Program exists. It
 * then either starts a Program and talks to it through a Session, or runs the program to its end
 * with runUntilEnd or killDuringStart. Where files are checked afterwards, the Program lives in an
 * inner block, so its run is over before the disk is read.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>

#include "harness.h"
#include "util/base64.h"

using apitest::Program;
using apitest::readText;
using apitest::Session;
using apitest::writeText;

namespace {

// A store of the older one-product form, as earlier versions wrote it.
std::string legacyStore(const std::string& id) {
    // Builds one store whose goods sit in a single top-level product object rather than an items
    // list; its description, features, delivery fee and image name are what the first test expects
    // to find moved into the store's new form.
    return R"({"id":")" + id + R"(","title":"Souk","createdAt":1700000000000,"theme":"classic",
        "product":{"name":"Sac","price":2500,"oldPrice":3000,"description":"Cuir","features":["Grand","Solide"],
        "images":["abcdefghij.jpg"],"whatsapp":"0555","deliveryMode":"flat","deliveryFee":400,"wilayas":[16]}})";
}

}  // namespace

TEST(Startup, ServesAStoreWrittenByHandAndRewritesALegacyRecordOnce) {
    apitest::TempDir dir;
    // Writing sites.json before the first Program means the program meets an existing legacy store
    // on its first start.
    const auto sites = dir.path() / "PraluneVezed" / "sites.json";
    writeText(sites, "[" + legacyStore("shop00000001") + "]");
    {
        Program program(dir.path());
        ASSERT_TRUE(program.serving()) << program.errors();
        Session page(program);
        auto view = page.get("/api/sites/shop00000001");
        ASSERT_EQ(view.status, 200) << view.body;
        EXPECT_EQ(view.header("Content-Type"), "application/json");
        // The body must end with a closing brace and a newline, so the JSON answer is written with
        // a trailing line break.
        EXPECT_TRUE(view.body.ends_with("}\n"));
        const auto json = view.json();
        const auto& item = json["store"]["items"][0];
        EXPECT_EQ(item["name"], "Sac");
        // Worked example of the rewrite: description "Cuir" and features ["Grand","Solide"] become
        // one text, with each feature on its own line after "- ".
        EXPECT_EQ(item["description"], "Cuir\n- Grand\n- Solide");
        EXPECT_EQ(json["store"]["deliveryFee"], 400);
        // The rewritten record gains an empty deployments list, is flagged dirty, and has a null
        // categories member.
        EXPECT_EQ(json["deployments"], util::json::Value::array());
        EXPECT_EQ(json["dirty"], true);
        EXPECT_TRUE(json["categories"].is_null());
        EXPECT_FALSE(json["store"].contains("product"));

        // An unknown id of the usual twelve characters gets 404 and an Arabic error text.
        auto unknown = page.get("/api/sites/nosuchstore0");
        EXPECT_EQ(unknown.status, 404);
        EXPECT_EQ(unknown.json()["error"], "المتجر غير موجود");
    }
    // Read after the first Program's block has closed, so the rewrite without "product" must
    // already be on disk.
    const std::string rewritten = readText(sites);
    EXPECT_EQ(rewritten.find("\"product\""), std::string::npos);
    // The write time is kept and 20 ms pass, so a second rewrite by the next run would show as a
    // changed time.
    const auto before = std::filesystem::last_write_time(sites);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    {
        Program again(dir.path());
        ASSERT_TRUE(again.serving());
    }
    // The second start on already-rewritten data leaves both content and write time alone: the
    // rewrite happens once only.
    EXPECT_EQ(readText(sites), rewritten);
    EXPECT_EQ(std::filesystem::last_write_time(sites), before);
}

TEST(Startup, FirstStartWritesNothingAndNullMeansNoStores) {
    apitest::TempDir dir;
    {
        Program program(dir.path());
        ASSERT_TRUE(program.serving());
        // A first start creates the images folder but writes neither sites.json nor config.json.
        EXPECT_TRUE(std::filesystem::is_directory(program.dataDir() / "images"));
        EXPECT_FALSE(std::filesystem::exists(program.dataDir() / "sites.json"));
        EXPECT_FALSE(std::filesystem::exists(program.dataDir() / "config.json"));
        EXPECT_EQ(program.stop(), 0);
    }
    // A sites.json holding JSON null counts as no stores and start-up goes on, unlike the
    // malformed files in the next test.
    writeText(dir.path() / "PraluneVezed" / "sites.json", "null");
    Program program(dir.path());
    ASSERT_TRUE(program.serving()) << program.errors();
}

TEST(Startup, BadStoredFilesStopStartUpAndStayUntouched) {
    // Cases: cut-off JSON, an object where a list is expected, a price given as a string, a
    // config.json that is not JSON, and a sealedCf value that is not base64.
    const struct {
        const char* file;
        const char* content;
    } cases[] = {
        {"sites.json", "[{\"id\":"},
        {"sites.json", "{\"id\":\"x\"}"},
        {"sites.json", "[{\"items\":[{\"price\":\"cheap\"}]}]"},
        {"config.json", "not json"},
        {"config.json", "{\"sealedCf\":\"not base64!\"}"},
    };
    for (const auto& c : cases) {
        // A fresh folder per case, so one refused file cannot affect the next.
        apitest::TempDir dir;
        const auto path = dir.path() / "PraluneVezed" / c.file;
        writeText(path, c.content);
        auto ended = apitest::runUntilEnd(dir.path());
        // Exit status 1, the fixed error prefix, nothing on standard output, and the file exactly
        // as written: a refused file is never rewritten.
        EXPECT_EQ(ended.status, 1) << c.file << " " << c.content;
        EXPECT_TRUE(ended.err.starts_with("Could not read saved data: ")) << ended.err;
        EXPECT_EQ(ended.out, "");
        EXPECT_EQ(readText(path), c.content);
    }
}

TEST(Startup, OneCopyPerDataFolder) {
    apitest::TempDir dir, other;
    Program first(dir.path());
    ASSERT_TRUE(first.serving());
    // Taken while the first copy serves, to compare once the second copy has tried to start.
    const std::string logBefore = readText(first.dataDir() / "pralunepages.log");

    auto second = apitest::runUntilEnd(dir.path());
    // A second copy on the same folder ends with status 0, not an error, writing exactly one line
    // to standard error that says a copy is already running.
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(second.out, "");
    EXPECT_NE(second.err.find("already running"), std::string::npos);
    EXPECT_EQ(std::count(second.err.begin(), second.err.end(), '\n'), 1);
    EXPECT_EQ(readText(first.dataDir() / "pralunepages.log"),
              logBefore);  // the running copy's log survives

    // A different data folder is not blocked by the first copy, and the first copy keeps answering
    // afterwards.
    Program elsewhere(other.path());
    EXPECT_TRUE(elsewhere.serving());
    EXPECT_EQ(Session(first).get("/").status, 200);
    EXPECT_EQ(first.stop(), 0);
    EXPECT_EQ(elsewhere.stop(), 0);
}

TEST(Startup, LogsItsStartAndAKeyItCannotOpenButNeverTheKey) {
    apitest::TempDir dir;
    // A sealedCf value that is valid base64 yet holds nothing this program can open, so the
    // loading fails past the base64 step.
    const std::string foreign = util::base64::encode("f" + std::string(40, '\x5a'));
    writeText(
        dir.path() / "PraluneVezed" / "config.json",
        R"({"sealedCf":")" + foreign + R"(","cfAccount":"0123456789abcdef0123456789abcdef"})");
    Program program(dir.path());
    // Start-up goes on when the key cannot be opened; the failure only reaches the log.
    ASSERT_TRUE(program.serving()) << program.errors();
    const std::string log = readText(program.dataDir() / "pralunepages.log");
    EXPECT_NE(log.find("Pralune Vezed 2.1.0 started from /"), std::string::npos) << log;
    EXPECT_NE(log.find(" key: unprotect: "), std::string::npos) << log;
    // The program's token never appears in the log text.
    EXPECT_EQ(log.find(program.token()), std::string::npos);
    // "YYYY/MM/DD HH:MM:SS " before every line
    EXPECT_EQ(log[4], '/');
    // Only the log's first line is checked. Offsets follow from the format: year 0 to 3, slash 4,
    // month 5 to 6, slash 7, day 8 to 9, space 10, hour 11 to 12, colon 13, minute 14 to 15, colon
    // 16, second 17 to 18, space 19.
    EXPECT_EQ(log[7], '/');
    EXPECT_EQ(log[13], ':');
    EXPECT_EQ(log[19], ' ');
}

TEST(Startup, KilledWhileSavingNeverLeavesABrokenSitesFile) {
    // Twenty legacy stores of 300 items make the start-up rewrite big enough to be caught midway.
    std::string stores = "[";
    // Ids run from store1000000 to store1000019, all twelve characters like real ids.
    for (int s = 0; s < 20; ++s) {
        std::string items;
        for (int i = 0; i < 300; ++i)
            items += std::string(i ? "," : "") + R"({"id":"item)" + std::to_string(i) +
                     R"(","name":"منتج رائع جدا","description":")" + std::string(400, 'd') +
                     R"(","price":1500,"options":[{"id":"o1"}]})";
        std::string store = legacyStore("store" + std::to_string(1000000 + s));
        // Inserting at size() - 1 puts the items member inside the store object, just before its
        // closing brace, so each store keeps its product and also needs rewriting.
        store.insert(store.size() - 1, R"(,"items":[)" + items + "]");
        stores += (s ? "," : "") + store;
    }
    stores += "]";

    apitest::TempDir dir;
    const auto sites = dir.path() / "PraluneVezed" / "sites.json";
    // Kill at random moments around the end of start-up, where the rewrite happens.
    writeText(sites, stores);
    // One uninterrupted start measures how long start-up, rewrite included, takes on this machine;
    // that time seeds the kill moment.
    const auto started = std::chrono::steady_clock::now();
    { ASSERT_TRUE(Program(dir.path()).serving()); }
    const auto startUp = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - started);
    // The kill moment follows the rewrite, earlier after a round that found it done and later
    // after one that did not: a busy machine shifts the start-up, and rounds must still land on
    // both sides of the rewrite.
    std::mt19937 random(42);
    // Each kill lands within 15 percent either side of the current moment, so rounds do not all
    // hit one instant, and the fixed seed repeats the same spread on every run.
    std::uniform_real_distribution<double> jitter(0.85, 1.15);
    // The first kill aims at 80 percent of the measured start-up.
    double moment = startUp.count() * 0.8;
    int rewritten = 0;
    for (int round = 0; round < 40; ++round) {
        // The legacy text is written again each round, so every round begins with a rewrite still
        // to do.
        writeText(sites, stores);
        apitest::killDuringStart(
            dir.path(),
            std::chrono::microseconds(static_cast<std::int64_t>(moment * jitter(random))));
        // Whatever the kill moment, sites.json must parse as a list of all twenty stores: the old
        // text or the full rewrite, never a part of one.
        const std::string text = readText(sites);
        const auto parsed = util::json::parse(text);
        ASSERT_TRUE(parsed && parsed->is_array() && parsed->size() == 20)
            << "round " << round << ": " << text.size();
        const bool done = text.find("\"product\"") == std::string::npos;
        rewritten += done;
        // Worked numbers: from a moment of 800 µs, a round that found the rewrite done moves to
        // 640 µs and one that did not moves to 1000 µs, so the moment settles around the rewrite's
        // end.
        moment *= done ? 0.8 : 1.25;
    }
    // Some kills must land after the rewrite, or the rounds proved nothing.
    EXPECT_GT(rewritten, 0);
    // Fewer than 40 rewrites shows that some kills also came before the rewrite finished.
    EXPECT_LT(rewritten, 40);
}

// The page's origin, and with it its stored choices and its cookie, lasts across restarts: the port
// of the last run is kept in the data folder and taken again while it is free.
TEST(Startup, ListensOnThePortOfTheLastRunWhileItIsFree) {
    apitest::TempDir dir;
    // The port file holds the port as plain decimal text, compared as a string with
    // std::to_string.
    const auto portFile = dir.path() / "PraluneVezed" / "port";
    int first = 0;
    {
        Program program(dir.path());
        ASSERT_TRUE(program.serving()) << program.errors();
        first = program.port();
        EXPECT_EQ(readText(portFile), std::to_string(first));
    }
    Program again(dir.path());
    ASSERT_TRUE(again.serving());
    // The first run has ended, so its port is free and the next run on the same folder takes it
    // again.
    EXPECT_EQ(again.port(), first);

    // Another data folder whose last port is now taken: any free port, kept for its next run.
    apitest::TempDir other;
    const auto otherFile = other.path() / "PraluneVezed" / "port";
    // This folder's port file names the port that again is still holding, so the program must pick
    // another and write that one back.
    writeText(otherFile, std::to_string(first));
    Program second(other.path());
    ASSERT_TRUE(second.serving()) << second.errors();
    EXPECT_NE(second.port(), first);
    EXPECT_EQ(readText(otherFile), std::to_string(second.port()));
}

TEST(Startup, APortFileThatNamesNoUsablePortIsReplaced) {
    // None of these names a usable port: empty, not a number, 80, above 65535, a trailing space,
    // negative. Start-up goes on anyway and the file is replaced with the port taken, so no
    // trimming or partial reading of the text is allowed.
    for (const std::string kept : {"", "abc", "80", "70000", "8080 ", "-1"}) {
        apitest::TempDir dir;
        const auto portFile = dir.path() / "PraluneVezed" / "port";
        writeText(portFile, kept);
        Program program(dir.path());
        ASSERT_TRUE(program.serving()) << kept << ": " << program.errors();
        EXPECT_EQ(readText(portFile), std::to_string(program.port())) << kept;
    }
}
