#include "orders/schema.h"

#include <algorithm>

namespace orders {

std::optional<std::string> upgradeSQL(const std::vector<util::json::Value>& rows) {
    std::vector<std::string> present;
    for (const auto& row : rows) {
        // A row without its name is no answer to the check, not a sign that something is missing.
        const util::json::Value* name = util::json::member(row, "name");
        if (name == nullptr || !name->is_string()) return std::nullopt;
        present.push_back(name->get<std::string>());
    }
    std::string missing;
    for (const auto& addition : schemaAdditions) {
        if (std::ranges::find(present, addition.name) != present.end()) continue;
        if (!missing.empty()) missing += ";\n";
        missing += addition.sql;
    }
    return missing;
}

}  // namespace orders
