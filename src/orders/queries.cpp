/*
 * Helpers behind the order queries: reading and checking a merchant's change, decoding the stored
 * item lines, and turning row members into the text that the admin interface and the CSV export
 * show.
 */
#include "orders/queries.h"

#include <fmt/core.h>

namespace orders {

bool read(const Value& v, OrderChange& c) {
    return v.is_object() && util::json::field(v, "status", c.status) &&
           util::json::field(v, "note", c.note);
}

util::Result<void> check(const OrderChange& change) {
    // An empty label marks an unknown status; a change with no status passes.
    if (change.status && statusLabel(*change.status).empty())
        return util::refuse(400, "حالة غير معروفة");
    return {};
}

void readItems(std::vector<Value>& rows) {
    for (auto& row : rows) {
        if (!row.is_object()) continue;
        const auto items = row.find("items");
        if (items == row.end() || !items->is_string() ||
            items->get_ref<const std::string&>().empty())
            continue;
        // Text that does not parse stays as it is.
        if (auto lines = util::json::parse(items->get_ref<const std::string&>()))
            *items = std::move(*lines);
    }
}

Value countsByStore(const std::vector<Value>& rows) {
    Value counts = Value::object();
    for (const auto& row : rows) {
        const Value* n = util::json::member(row, "n");
        // Rows without n are skipped, and the site becomes text as the key. A repeated site keeps
        // its last count.
        if (n != nullptr) counts[plainText(util::json::member(row, "site"))] = *n;
    }
    return counts;
}

std::string plainText(const Value* v) {
    if (v == nullptr || v->is_null()) return "";
    if (v->is_string()) return v->get<std::string>();
    if (v->is_number_integer()) return v->dump();
    // Non-integers are rounded: 1499.6 gives "1500".
    if (v->is_number()) return fmt::format("{:.0f}", v->get<double>());
    return util::json::encode(*v);
}

std::string orderLines(const Value& row) {
    const Value* items = util::json::member(row, "items");
    // Rows with no lines fall back to the single product and its quantity.
    if (items == nullptr || !items->is_array() || items->empty())
        return plainText(util::json::member(row, "product")) + " × " +
               plainText(util::json::member(row, "qty"));
    std::string text;
    for (const auto& line : *items) {
        if (!text.empty()) text += " + ";
        text += plainText(util::json::member(line, "name"));
        const Value* option = util::json::member(line, "option");
        // An empty option adds no parentheses, as in "Cup (red) × 2 + Plate × 1".
        if (option != nullptr && option->is_string() &&
            !option->get_ref<const std::string&>().empty())
            text += " (" + option->get<std::string>() + ")";
        text += " × " + plainText(util::json::member(line, "qty"));
    }
    return text;
}

}  // namespace orders
