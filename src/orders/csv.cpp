#include "orders/csv.h"

#include <fmt/core.h>

#include <cmath>
#include <system_error>

#include "orders/queries.h"
#include "orders/schema.h"
#include "util/clock.h"
#include "util/files.h"
#include "util/text.h"

namespace orders {

namespace {

using util::json::Value;

constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view headings[] = {
    "التاريخ", "الحالة",   "الاسم",  "الهاتف",  "الولاية", "البلدية",
    "العنوان", "المنتجات", "الكمية", "التوصيل", "المجموع", "ملاحظة",
};
// Characters that file names cannot hold on the systems the program runs on, besides controls.
constexpr std::string_view notInFileNames = "<>:\"/\\|?*";
// Beyond this many milliseconds from 1970 there is no date (the range of JavaScript's clock, which
// stamps the orders).
constexpr double latestMillis = 8.64e15;

// A spreadsheet runs a cell that begins with one of these as a formula. Names, addresses and
// communes are typed by strangers on the public store.
bool startsFormula(std::string_view text) {
    return !text.empty() &&
           std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos;
}

// Text from the table, shown as text: an apostrophe in front of what would be a formula.
std::string textCell(std::string text) {
    if (startsFormula(text)) text.insert(0, 1, '\'');
    return text;
}

std::string cell(const Value* v) {
    return v != nullptr && v->is_string() ? textCell(plainText(v)) : plainText(v);
}

std::string dateCell(const Value* at) {
    if (at == nullptr || !at->is_number()) return "";
    const double millis = at->get<double>();
    if (!(std::abs(millis) <= latestMillis)) return "";
    const std::tm t = util::localTime(static_cast<std::time_t>(std::floor(millis / 1000)));
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                       t.tm_hour, t.tm_min);
}

bool needsQuotes(std::string_view field) {
    if (field.empty()) return false;
    if (field == "\\." || field.find_first_of(",\"\r\n") != std::string_view::npos) return true;
    std::size_t first = 0;
    return util::isUnicodeSpace(util::nextCodePoint(field, first));
}

void appendField(std::string& out, std::string_view field) {
    if (!needsQuotes(field)) {
        out += field;
        return;
    }
    out += '"';
    for (char c : field) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

template <class Fields>
void appendRecord(std::string& out, const Fields& fields) {
    bool first = true;
    for (const auto& field : fields) {
        if (!first) out += ',';
        appendField(out, field);
        first = false;
    }
    out += '\n';
}

void appendOrder(std::string& out, const Value& row) {
    const auto m = [&row](std::string_view name) { return util::json::member(row, name); };
    const std::string fields[] = {
        dateCell(m("at")),     std::string(statusLabel(plainText(m("status")))),
        cell(m("name")),       "'" + plainText(m("phone")),
        cell(m("wilayaName")), cell(m("commune")),
        cell(m("address")),    textCell(orderLines(row)),
        cell(m("qty")),        cell(m("delivery")),
        cell(m("total")),      cell(m("note")),
    };
    appendRecord(out, fields);
}

std::string fileTitle(std::string_view title) {
    std::string cleaned;
    bool inRun = false;
    // Every character to replace is ASCII, and no byte of a longer UTF-8 character is.
    for (const char c : title) {
        const bool replaced = static_cast<unsigned char>(c) < 0x20 ||
                              notInFileNames.find(c) != std::string_view::npos;
        if (!replaced)
            cleaned += c;
        else if (!inRun)
            cleaned += '-';
        inRun = replaced;
    }
    return std::string(util::trim(cleaned));
}

}  // namespace

std::string ordersCSV(const std::vector<Value>& rows) {
    std::string out(byteOrderMark);
    out.reserve(256 * (rows.size() + 1));
    appendRecord(out, headings);
    for (const auto& row : rows) appendOrder(out, row);
    return out;
}

std::string exportName(std::string_view title, const std::tm& local) {
    return fmt::format("طلبات {} {:04}-{:02}-{:02} {:02}-{:02}.csv", fileTitle(title),
                       local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                       local.tm_min);
}

std::expected<std::filesystem::path, std::string> writeOrdersCSV(
    const std::filesystem::path& folder, std::string_view title, const std::vector<Value>& rows) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return std::unexpected("create " + folder.string() + ": " + ec.message());
    const std::string name = exportName(title, util::localTime(util::now() / 1000));
    // The name is UTF-8 (Arabic) on every system.
    const std::filesystem::path path = folder / std::u8string(name.begin(), name.end());
    if (auto written = util::replaceFile(path, ordersCSV(rows)); !written)
        return std::unexpected(written.error());
    return path;
}

}  // namespace orders
