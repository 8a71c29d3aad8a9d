// The orders export: the file's bytes for a small set of orders as the list gives them (shoppers'
// texts included), its name, and its writing over an earlier export.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "orders/csv.h"
#include "orders/queries.h"
#include "util/clock.h"
#include "util/files.h"

namespace {

namespace fs = std::filesystem;
using util::json::Value;

// Times are written in the computer's zone: here Algeria's (UTC+1 all year), as a POSIX rule so
// that no zone database is needed.
class LocalZone {
  public:
    explicit LocalZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) old_ = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    LocalZone(const LocalZone&) = delete;
    LocalZone& operator=(const LocalZone&) = delete;
    ~LocalZone() {
        if (old_.empty())
            unsetenv("TZ");
        else
            setenv("TZ", old_.c_str(), 1);
        tzset();
    }

  private:
    std::string old_;
};

Value row(const char* json) {
    return *util::json::parse(json);
}

const std::string bom = "\xEF\xBB\xBF";
const std::string headings =
    "التاريخ,الحالة,الاسم,الهاتف,الولاية,البلدية,العنوان,المنتجات,الكمية,التوصيل,المجموع,ملاحظة\n";

// Rows as the orders list answers them: lines already read from their JSON, or left as the text
// or NULL that the table held.
std::vector<Value> fixture() {
    return {
        row(R"j({"id":"a1","at":1741564799999,"status":"confirmed","name":"أمينة بن علي",
                "phone":"0555123456","wilaya":16,"wilayaName":"الجزائر","commune":"باب الزوار",
                "address":"حي 5 جويلية، عمارة 3, الطابق 2\nالباب الأيسر","qty":3,
                "product":"عطر (100 مل) + 1","unitPrice":0,"delivery":600,"total":2500,
                "currency":"دج","note":" يتصل مساءً","page":"souk.pages.dev",
                "items":[{"item":"i1","opt":"o1","name":"عطر","option":"100 مل","variant":0,"qty":2,"price":5900},
                         {"item":"i2","opt":"o2","name":"ساعة","option":"","variant":0,"qty":1,"price":7500}]})j"),
        row(R"j({"id":"a2","at":1741525500123.9,"status":"Shipped",
                "name":"=HYPERLINK(\"http://x.example\",\"ok\")","phone":"+213555123456",
                "wilayaName":"\\.","commune":"@SUM(A1)","address":"-2+3","qty":2,
                "product":"قميص (M)","delivery":600.4,"total":-1,"note":"\tملاحظة",
                "items":null})j"),
        row(R"j({"id":"a3","status":"new","name":"+1 555","phone":null,"commune":"\r=1+1",
                "address":"","product":"حذاء","qty":1,"note":"=1","items":"not json ["})j"),
        row(R"j({"id":"a4","status":"cancelled","name":"كريم","phone":"","product":"قبعة","qty":4,
                "items":[{"name":"=cmd","qty":1.0},"سطر",{"option":"L"}]})j"),
    };
}

TEST(OrdersCSV, ByteForByte) {
    LocalZone algeria("CET-1");
    const std::string expected =
        bom + headings +
        // Local time rolls the date over; the address is one quoted field with its comma and
        // line break; a note that starts with a space is quoted.
        "2025-03-10 00:59,مؤكد,أمينة بن علي,'0555123456,الجزائر,باب الزوار,"
        "\"حي 5 جويلية، عمارة 3, الطابق 2\nالباب الأيسر\",عطر (100 مل) × 2 + ساعة × 1,3,600,2500,"
        "\" يتصل مساءً\"\n"
        // Cells a spreadsheet would run as formulas get an apostrophe (and their quotes when
        // they hold a comma or a quote); the fraction of a time is dropped and a fraction of an
        // amount rounded; a status in other letter case has no label; numbers are left alone.
        "2025-03-09 14:05,,\"'=HYPERLINK(\"\"http://x.example\"\",\"\"ok\"\")\",'+213555123456,"
        "\"\\.\",'@SUM(A1),'-2+3,قميص (M) × 2,2,600,-1,'\tملاحظة\n"
        // No time, no phone: an empty date and a lone apostrophe; lines that are not JSON fall
        // back to the product.
        ",جديد,'+1 555,',,\"'\r=1+1\",,حذاء × 1,1,,,'=1\n"
        // Lines that lack a name or are not objects still take their place; item names are
        // guarded as well.
        ",ملغى,كريم,',,,,'=cmd × 1 +  ×  +  (L) × ,4,,,\n";
    EXPECT_EQ(orders::ordersCSV(fixture()), expected);
}

TEST(OrdersCSV, NoOrdersGiveTheHeadingsAlone) {
    EXPECT_EQ(orders::ordersCSV({}), bom + headings);
}

TEST(OrdersCSV, TheDateIsTheComputersLocalTime) {
    const std::vector<Value> rows = {row(R"j({"at":1741564799999})j")};
    const auto dateOf = [&](const char* zone) {
        LocalZone local(zone);
        const std::string csv = orders::ordersCSV(rows);
        return csv.substr(bom.size() + headings.size(), 16);
    };
    EXPECT_EQ(dateOf("UTC0"), "2025-03-09 23:59");
    EXPECT_EQ(dateOf("CET-1"), "2025-03-10 00:59");
    EXPECT_EQ(dateOf("<-03>3"), "2025-03-09 20:59");
}

TEST(OrdersCSV, OrderLines) {
    struct Case {
        const char* row;
        std::string lines;
    };
    const Case cases[] = {
        {R"j({"items":[{"name":"Shirt","option":"","qty":1},{"name":"Cap","option":"L","qty":2}],
             "product":"Shirt + 1","qty":3})j",
         "Shirt × 1 + Cap (L) × 2"},
        {R"j({"items":null,"product":"Shirt (M)","qty":2})j", "Shirt (M) × 2"},
        {R"j({"items":"","product":"Shirt","qty":1})j", "Shirt × 1"},
        {R"j({"items":[],"product":"Shirt","qty":1})j", "Shirt × 1"},
        {R"j({"items":{"name":"x"},"product":"Shirt","qty":1.0})j", "Shirt × 1"},
        {R"j({"items":[{"name":"Shirt","option":7,"qty":2.6}]})j", "Shirt × 3"},
        {R"j({})j", " × "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        EXPECT_EQ(orders::orderLines(row(c.row)), c.lines);
    }
}

TEST(OrdersCSV, FileName) {
    std::tm minute{};
    minute.tm_year = 125;
    minute.tm_mon = 2;
    minute.tm_mday = 9;
    minute.tm_hour = 14;
    minute.tm_min = 5;
    minute.tm_sec = 59;
    struct Case {
        std::string title;
        std::string name;
    };
    const Case cases[] = {
        {"متجر الورود", "طلبات متجر الورود 2025-03-09 14-05.csv"},
        {"<>:\"/\\|?*", "طلبات - 2025-03-09 14-05.csv"},
        {"", "طلبات  2025-03-09 14-05.csv"},
        {"  Souk: «Alger» / Oran  ", "طلبات Souk- «Alger» - Oran 2025-03-09 14-05.csv"},
        {std::string("a\x01\x1f|b\n", 6) + "\tc", "طلبات a-b-c 2025-03-09 14-05.csv"},
        {"../..", "طلبات ..-.. 2025-03-09 14-05.csv"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(orders::exportName(c.title, minute), c.name);
    }
}

class OrdersFile : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ =
            fs::temp_directory_path() /
            ("pralune-csv-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "-" + std::to_string(util::now()));
        fs::create_directories(root_);
        // The name is the current minute's: start well inside one.
        while (std::time(nullptr) % 60 > 55) std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    void TearDown() override { fs::remove_all(root_); }

    std::string read(const fs::path& path) {
        return util::readFile(path).value().value_or("<none>");
    }
    fs::path expectedPath(const fs::path& folder, const std::string& title) {
        const std::string name = orders::exportName(title, util::localTime(std::time(nullptr)));
        return folder / std::u8string(name.begin(), name.end());
    }

    fs::path root_;
};

TEST_F(OrdersFile, WritesIntoAFolderItMakes) {
    const fs::path folder = root_ / "Documents" / "Pralune Vezed";
    const auto rows = fixture();
    auto written = orders::writeOrdersCSV(folder, "متجر/الورود", rows);
    ASSERT_TRUE(written) << written.error();
    EXPECT_EQ(*written, expectedPath(folder, "متجر/الورود"));
    EXPECT_EQ(read(*written), orders::ordersCSV(rows));
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1)
        << "no temporary file is left behind";
}

TEST_F(OrdersFile, ASecondExportWithinTheMinuteReplacesTheFirst) {
    auto first = orders::writeOrdersCSV(root_, "Souk", fixture());
    ASSERT_TRUE(first) << first.error();
    auto second = orders::writeOrdersCSV(root_, "Souk", {});
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(*second, *first);
    EXPECT_EQ(read(*second), bom + headings);
}

// The file is never left half written: when the new one cannot be written, the earlier export
// stays whole.
TEST_F(OrdersFile, AFailedExportLeavesTheEarlierOneWhole) {
    auto first = orders::writeOrdersCSV(root_, "Souk", fixture());
    ASSERT_TRUE(first) << first.error();
    const std::string before = read(*first);
    fs::create_directory(first->string() + ".tmp");  // where the new file would be written
    auto second = orders::writeOrdersCSV(root_, "Souk", {});
    ASSERT_FALSE(second);
    EXPECT_NE(second.error().find(".tmp"), std::string::npos) << second.error();
    EXPECT_EQ(read(*first), before);
}

TEST_F(OrdersFile, AFolderThatCannotBeMadeIsAnError) {
    const fs::path blocker = root_ / "Pralune Vezed";
    ASSERT_TRUE(util::replaceFile(blocker, "a file where the folder goes"));
    auto written = orders::writeOrdersCSV(blocker / "inner", "Souk", fixture());
    ASSERT_FALSE(written);
    EXPECT_NE(written.error().find("Pralune Vezed"), std::string::npos) << written.error();
}

}  // namespace
