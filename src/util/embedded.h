#pragma once
// Fixed files built into the executable at build time, named by their path from the project root.
#include <optional>
#include <span>
#include <string_view>

namespace util {

struct EmbeddedFile {
    std::string_view name;  // for example "src/ui/index.html"
    std::string_view data;
};

std::span<const EmbeddedFile> embeddedFiles();

inline std::optional<std::string_view> embeddedFile(std::string_view name) {
    for (const auto& f : embeddedFiles())
        if (f.name == name) return f.data;
    return std::nullopt;
}

}  // namespace util
