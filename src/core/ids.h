#pragma once
#include <cstdint>
#include <string>

namespace core {

// Milliseconds since 1970-01-01 UTC; every time in the records uses this unit, 0 meaning never.
std::int64_t now();

// n random characters from [a-z0-9]: 12 for a store id, 8 for an item, 6 for an option, 10 for a
// picture name, 4 for a project-name suffix.
std::string newID(std::size_t n);

}  // namespace core
