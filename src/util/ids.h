#pragma once
#include <cstddef>
#include <string>

namespace util {

// n random characters from [a-z0-9]: 12 for a store id, 8 for an item, 6 for an option, 10 for a
// picture name, 4 for a project-name suffix.
std::string newID(std::size_t n);

}  // namespace util
